/*
 * Holds the engine's options and the per-run code map, and builds the text that replaces an item
 * in each mask style. The code map is shared by every caller, guarded by a mutex, and emptied by
 * reset_run.
 */
#include "options.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace deid {

Options OPTIONS;

namespace {
// Code map of the "code" style: name -> its one-character code, for the current run.
std::mutex code_mutex;
std::map<std::u32string, char32_t, std::less<>> code_map;
}  // namespace

bool is_category(std::u32string_view word) { return std::find(CAT_ALL.begin(), CAT_ALL.end(), word) != CAT_ALL.end(); }

std::u32string label_of(std::u32string_view cat) { return U"［" + std::u32string(cat) + U"］"; }

std::u32string _mask_label(std::u32string_view cat, std::u32string_view original) {
  const std::string& style = OPTIONS.style;
  // Block style writes one █ per character but at least two, and three for an empty original: "ab"
  // and "a" give ██, "" gives ███.
  if (style == "block") return std::u32string(original.empty() ? 3 : std::max<std::size_t>(original.size(), 2), U'█');
  // Only a non-empty name gets a code; other categories, and an empty name, fall through to the
  // label.
  if (style == "code" && cat == U"姓名" && !original.empty()) {
    std::lock_guard lock(code_mutex);
    auto it = code_map.find(original);
    if (it == code_map.end())
      it = code_map.emplace(std::u32string(original), _CODE_SEQ[code_map.size() % _CODE_SEQ.size()]).first;
    return std::u32string(1, it->second);
  }
  return label_of(cat);
}

std::optional<std::u32string> _cat_of_label(std::u32string_view b) {
  // "［電話］" gives "電話" and "［］" gives the empty text; no check is made that the inner text is a
  // category.
  if (b.size() >= 2 && b.front() == U'［' && b.back() == U'］') return std::u32string(b.substr(1, b.size() - 2));
  return std::nullopt;
}

void reset_run() {
  std::lock_guard lock(code_mutex);
  code_map.clear();
}

}  // namespace deid
