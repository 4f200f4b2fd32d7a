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

SurvivorSearch::SurvivorSearch(const Plan& plan, const Run& run) {
  std::map<std::u32string, std::u32string> items;  // key → category word; the first wins
  std::vector<std::u32string> replacements;
  for (const ReplacementPair& p : plan) {
    if (!p.code && row_of(p.category).switchable && !run.options.categories.contains(p.category)) continue;
    const std::u32string category = p.code ? std::u32string(row_of(Category::name).word)
                                    : p.category == Category::custom ? std::u32string(U"自訂詞")
                                                                     : std::u32string(row_of(p.category).word);
    items.emplace(compact_form(p.term), category);
    if (p.code) replacements.push_back(*p.code);
  }
  for (const auto& [item, category] : run.found.items()) items.emplace(compact_form(item), row_of(category).word);

  // What masking writes in place of an item: labels in both bracket forms (Big5 text has
  // no "［"), the terms list's own replacements and the codes.
  for (const CategoryRow& row : category_table()) {
    replacements.push_back(label_of(row.word));
    replacements.push_back(U"【" + std::u32string(row.word) + U"】");
  }
  for (std::size_t n = 0; n < SHORT_CODES; ++n) replacements.push_back(code_at(n));
  for (std::u32string& r : replacements) r = compact_form(r);
  std::sort(replacements.begin(), replacements.end());
  replacements.erase(std::unique(replacements.begin(), replacements.end()), replacements.end());
  replacements_ = std::move(replacements);

  for (auto& [key, category] : items) {
    if (key.size() < 2) continue;  // one character is no item to find anywhere
    std::vector<Shadow> shadows;
    for (std::size_t r = 0; r < replacements_.size(); ++r)
      for (std::size_t at = replacements_[r].find(key); at != std::u32string::npos; at = replacements_[r].find(key, at + 1))
        shadows.push_back({r, at});
    ascii_.push_back(all_ascii(key));
    keys_.push_back(key);
    categories_.push_back(category);
    shadows_.push_back(std::move(shadows));
  }
  search_ = std::make_unique<AhoCorasick>(keys_);
}

SurvivorSearch::~SurvivorSearch() = default;
SurvivorSearch::SurvivorSearch(SurvivorSearch&&) noexcept = default;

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

std::optional<std::u32string> SurvivorSearch::find(std::u32string_view text, TextSource source) const {
  if (keys_.empty() || text.empty()) return std::nullopt;
  const std::u32string compact = compact_form(text);
  // Where compact_form left a blank or line break out, for the whole-token rule below.
  std::vector<bool> gap(compact.size() + 1, false);
  {
    std::size_t i = 0;
    bool pending = false;
    for (char32_t c : text) {
      const char32_t f = fold_char(c);
      if (f == 0) continue;
      if (f == U'\n' || f == U'\r' || is_space(f)) {
        pending = true;
        continue;
      }
      gap[i++] = pending;
      pending = false;
    }
  }
  std::optional<std::size_t> found;
  search_->for_each_match(compact, [&](std::size_t k, std::size_t begin) {
    if (found || keys_[k].size() < shortest(source, ascii_[k])) return;
    for (const Shadow& s : shadows_[k]) {
      const std::u32string& r = replacements_[s.replacement];
      if (begin >= s.offset && std::u32string_view(compact).substr(begin - s.offset, r.size()) == r) return;
    }
    const std::u32string& key = keys_[k];
    if (ascii_[k] && inside_longer_code(compact, gap, begin, begin + key.size()))
      return;
    found = k;
  });
  if (!found) return std::nullopt;
  return categories_[*found];
}

}  // namespace deid
