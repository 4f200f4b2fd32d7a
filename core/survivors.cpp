#include "core/survivors.h"

#include <algorithm>
#include <map>

#include "base/text.h"
#include "core/aho_corasick.h"
#include "core/normal_text.h"
#include "core/categories.h"
#include "core/options.h"

namespace deid {

namespace {

bool all_ascii(std::u32string_view s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80; });
}

// The shortest item that counts in text from `source`.
std::size_t shortest(TextSource source, bool ascii) {
  switch (source) {
    case TextSource::text:
      return ascii ? 3 : 2;
    case TextSource::utf8_bytes:
      return ascii ? 6 : 2;
    case TextSource::utf16_bytes:
      return ascii ? 6 : 3;
  }
  return 2;
}

// The number of codes handed out as characters or stem-branch pairs: a term may stand
// inside one of those, never inside "第N人".
constexpr std::size_t SHORT_CODES = 22 + 60;

}  // namespace

std::u32string compact_form(std::u32string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (char32_t c : s)
    if (const char32_t f = fold_char(c); f != 0 && f != U'\n' && f != U'\r' && !is_space(f)) out.push_back(f);
  return out;
}

std::vector<std::u32string> written_replacements(const Plan& plan) {
  std::vector<std::u32string> replacements;
  for (const ReplacementPair& p : plan)
    if (p.code) replacements.push_back(*p.code);
  for (const CategoryRow& row : category_table()) {
    replacements.push_back(label_of(row.word));
    replacements.push_back(U"【" + std::u32string(row.word) + U"】");
  }
  for (std::size_t n = 0; n < SHORT_CODES; ++n) replacements.push_back(code_at(n));
  return replacements;
}

CompactSearch::CompactSearch(const std::vector<std::u32string>& items, std::vector<std::u32string> replacements) {
  for (std::u32string& r : replacements) r = compact_form(r);
  std::sort(replacements.begin(), replacements.end());
  replacements.erase(std::unique(replacements.begin(), replacements.end()), replacements.end());
  replacements_ = std::move(replacements);

  std::map<std::u32string, std::size_t> first;  // key → the first item with it
  for (std::size_t i = 0; i < items.size(); ++i) first.emplace(compact_form(items[i]), i);
  for (auto& [key, item] : first) {
    if (key.size() < 2) continue;  // one character is no item to find anywhere
    std::vector<Shadow> shadows;
    for (std::size_t r = 0; r < replacements_.size(); ++r)
      for (std::size_t at = replacements_[r].find(key); at != std::u32string::npos; at = replacements_[r].find(key, at + 1))
        shadows.push_back({r, at});
    ascii_.push_back(all_ascii(key));
    keys_.push_back(key);
    items_.push_back(item);
    shadows_.push_back(std::move(shadows));
  }
  search_ = std::make_unique<AhoCorasick>(keys_);
}

CompactSearch::~CompactSearch() = default;
CompactSearch::CompactSearch(CompactSearch&&) noexcept = default;

namespace {
// The items of `plan` whose category the run masks and the run's found items, with each
// one's category word put in `categories`.
std::vector<std::u32string> items_of(const Plan& plan, const Run& run, std::vector<std::u32string>& categories) {
  std::vector<std::u32string> items;
  for (const ReplacementPair& p : plan) {
    if (!p.code && row_of(p.category).switchable && !run.options.categories.contains(p.category)) continue;
    items.push_back(p.term);
    categories.push_back(p.code ? std::u32string(row_of(Category::name).word)
                         : p.category == Category::custom ? std::u32string(U"自訂詞")
                                                          : std::u32string(row_of(p.category).word));
  }
  for (const auto& [item, category] : run.found.items()) {
    items.push_back(item);
    categories.push_back(std::u32string(row_of(category).word));
  }
  return items;
}
}  // namespace

SurvivorSearch::SurvivorSearch(const Plan& plan, const Run& run)
    : search_(items_of(plan, run, categories_), written_replacements(plan)) {}

namespace {
bool ascii_alnum(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool ascii_digit_or_upper(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z'); }
bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool joiner(char32_t c) { return c == U'-' || c == U'.' || c == U'/'; }

// Whether the number or code at [begin, end) of `s` is the inside of a longer one, as the
// detectors' whole-token rule reads it: a digit or capital glued before it, a letter or
// digit glued after it (a small letter before is other text, and the item stands), or a
// "-", "." or "/" that carries a digit run on. Masking kept such a code whole on purpose
// (an order number, a date, a number with its extension), so the item it happens to
// contain is no survivor there. `gap[i]` tells that a blank or line break stood before
// s[i] in the text: nothing is glued across it.
bool inside_longer_code(std::u32string_view s, const std::vector<bool>& gap, std::size_t begin, std::size_t end) {
  const bool open_start = ascii_alnum(s[begin]) && !gap[begin], open_end = ascii_alnum(s[end - 1]);
  const bool open_after = open_end && end < s.size() && !gap[end];
  if (open_start && begin > 0 && ascii_digit_or_upper(s[begin - 1])) return true;
  if (open_after && ascii_alnum(s[end])) return true;
  if (open_start && begin > 1 && !gap[begin - 1] && joiner(s[begin - 1]) && ascii_digit(s[begin - 2])) return true;
  return open_after && end + 1 < s.size() && !gap[end + 1] && joiner(s[end]) && ascii_digit(s[end + 1]);
}
}  // namespace

void CompactSearch::for_each(std::u32string_view text, TextSource source, const std::function<bool(const Hit&)>& f) const {
  if (keys_.empty() || text.empty()) return;
  // The compact form, where each of its characters stood in `text`, and where a blank or
  // line break was left out before it (for the whole-token rule below).
  std::u32string compact;
  std::vector<std::size_t> at;
  std::vector<bool> gap;
  compact.reserve(text.size());
  at.reserve(text.size() + 1);
  gap.reserve(text.size() + 1);
  bool pending = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t c = fold_char(text[i]);
    if (c == 0) continue;
    if (c == U'\n' || c == U'\r' || is_space(c)) {
      pending = true;
      continue;
    }
    compact.push_back(c);
    at.push_back(i);
    gap.push_back(pending);
    pending = false;
  }
  gap.push_back(false);
  bool stop = false;
  search_->for_each_match(compact, [&](std::size_t k, std::size_t begin) {
    if (stop || keys_[k].size() < shortest(source, ascii_[k])) return;
    for (const Shadow& s : shadows_[k]) {
      const std::u32string& r = replacements_[s.replacement];
      if (begin >= s.offset && std::u32string_view(compact).substr(begin - s.offset, r.size()) == r) return;
    }
    const std::size_t end = begin + keys_[k].size();
    if (ascii_[k] && inside_longer_code(compact, gap, begin, end)) return;
    stop = f(Hit{items_[k], at[begin], at[end - 1] + 1});
  });
}

std::optional<CompactSearch::Hit> CompactSearch::first(std::u32string_view text, TextSource source) const {
  std::optional<Hit> found;
  for_each(text, source, [&](const Hit& h) {
    found = h;
    return true;
  });
  return found;
}

std::optional<std::u32string> SurvivorSearch::find(std::u32string_view text, TextSource source) const {
  const std::optional<CompactSearch::Hit> hit = search_.first(text, source);
  if (!hit) return std::nullopt;
  return categories_[hit->item];
}

}  // namespace deid
