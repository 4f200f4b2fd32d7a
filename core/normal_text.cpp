#include "core/normal_text.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "core/lexicon.h"

namespace deid {

namespace {

// Compatibility ideographs and radicals, folded through the compatibility decomposition
// once: the radicals block, the Kangxi radicals, and the two compatibility ideograph blocks.
struct Range {
  char32_t first, last;
};
constexpr std::array<Range, 4> COMPAT_RANGES = {{{0x2E80, 0x2EFF}, {0x2F00, 0x2FDF}, {0xF900, 0xFAFF}, {0x2F800, 0x2FA1F}}};

const std::vector<std::vector<char32_t>>& compat_tables() {
  static const std::vector<std::vector<char32_t>> tables = [] {
    std::vector<std::vector<char32_t>> t;
    for (const Range& r : COMPAT_RANGES) {
      std::vector<char32_t> v;
      for (char32_t c = r.first; c <= r.last; ++c) v.push_back(compatibility_form(c));
      t.push_back(std::move(v));
    }
    return t;
  }();
  return tables;
}

bool is_dash(char32_t c) {
  return (c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0xFE58 || c == 0xFE63 || c == 0x2E3A || c == 0x2E3B ||
         c == 0x2043;
}

bool left_out(char32_t c) {
  return c == 0x00AD || c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF || c == 0x180E;
}

bool horizontal_blank(char32_t c) {
  return c == 0x00A0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x1680;
}

bool han_or_digit(char32_t c) { return is_han(c) || (c >= U'0' && c <= U'9'); }

// The middle dots a Taiwanese keyboard or a business card sets between the groups of a
// phone number (0912‧345‧678); between two digits they are that number's dot.
bool middle_dot(char32_t c) {
  return c == 0x00B7 || c == 0x2027 || c == 0x30FB || c == 0xFF65 || c == 0x2219 || c == 0x22C5 || c == 0x2022;
}

bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// True when the line starts like a form field or a list item ("列席：", "出席:"): such
// lines are not wrapped prose.
bool field_line(std::u32string_view line) {
  for (std::size_t i = 0; i < line.size() && i < 8; ++i) {
    const char32_t c = fold_char(line[i]);
    if (c == U':' || c == U'\n') return c == U':';
  }
  return false;
}

// True when the two characters before `end` of `t` are a two-character surname (歐陽,
// 張簡 …).
bool compound_surname_before(const std::u32string& t, std::size_t end) {
  return end >= 2 && two_character_surname(std::u32string_view(t).substr(end - 2, 2));
}

// A line of running text rather than a form field or a table row: long enough to have
// been wrapped, and without the commas or tabs of a table.
constexpr std::size_t WRAPPED_LINE = 20;

}  // namespace

char32_t fold_char(char32_t c) {
  if (c < 0x80) return c;
  // Han text, kana, bopomofo and CJK punctuation other than the ideographic space fold to
  // themselves: the common case of every text read here, answered first.
  if (c > 0x3000 && c < 0xF900) return c;
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFF01 + 0x21;
  if (c == 0xFE6B) return U'@';
  if (left_out(c)) return 0;
  if (horizontal_blank(c)) return U' ';
  if (is_dash(c)) return U'-';
  for (std::size_t k = 0; k < COMPAT_RANGES.size(); ++k)
    if (c >= COMPAT_RANGES[k].first && c <= COMPAT_RANGES[k].last) return compat_tables()[k][c - COMPAT_RANGES[k].first];
  return c;
}

std::u32string fold_key(std::u32string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (char32_t c : s)
    if (const char32_t f = fold_char(c); f != 0 && f != U'\n' && f != U'\r') out.push_back(f);
  return out;
}

NormalText::NormalText(std::u32string_view s, LineBreaks breaks) {
  text_.reserve(s.size());
  std::size_t dropped = 0;
  std::size_t line_start = 0;  // view position where the current line starts
  bool table_line = false;     // the current line holds a tab or a comma
  const auto skip = [&](std::size_t n) {
    dropped += n;
    if (!skips_.empty() && skips_.back().first == text_.size())
      skips_.back().second = dropped;
    else
      skips_.emplace_back(text_.size(), dropped);
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    if (c == U'\n' || c == U'\r') {
      // One line break (LF, CR or CRLF) between two Han characters or digits of a long line of
      // running text is a wrap inside a paragraph: the view joins the two lines.
      std::size_t len = 1;
      if (c == U'\r' && i + 1 < s.size() && s[i + 1] == U'\n') len = 2;
      const bool next_exists = i + len < s.size();
      bool joins = false;
      if (breaks == LineBreaks::join_between_digits) {
        joins = !text_.empty() && text_.back() >= U'0' && text_.back() <= U'9' && next_exists &&
                fold_char(s[i + len]) >= U'0' && fold_char(s[i + len]) <= U'9';
      } else if (breaks == LineBreaks::join_inside_words) {
        // 〇 is a numeral of addresses (一〇二號) outside the Han block.
        const auto word = [](char32_t w) { return han_or_digit(w) || w == U'〇'; };
        joins = !text_.empty() && word(text_.back()) && next_exists && word(fold_char(s[i + len]));
      } else if (breaks == LineBreaks::join_wrapped || breaks == LineBreaks::join_wrapped_or_inside_names) {
        const std::size_t line = text_.size() - line_start;
        const bool after_surname =
            breaks == LineBreaks::join_wrapped_or_inside_names && line >= 2 && is_han(text_.back()) &&
            (SURNAME.contains(text_.back()) || (line >= 3 && is_han(text_[text_.size() - 2]) && SURNAME.contains(text_[text_.size() - 2])) ||
             (line >= 3 && compound_surname_before(text_, text_.size() - 1)));
        joins = !text_.empty() && han_or_digit(text_.back()) && next_exists && han_or_digit(fold_char(s[i + len])) &&
                !table_line && (line >= WRAPPED_LINE || (after_surname && is_han(fold_char(s[i + len])))) &&
                !field_line(s.substr(i + len));
      }
      if (joins) {
        skip(len);
        i += len - 1;
        continue;
      }
      for (std::size_t k = 0; k < len; ++k) text_.push_back(s[i + k]);
      i += len - 1;
      line_start = text_.size();
      table_line = false;
      continue;
    }
    char32_t f = fold_char(c);
    if (middle_dot(c) && !text_.empty() && ascii_digit(text_.back()) && i + 1 < s.size() && ascii_digit(fold_char(s[i + 1])))
      f = U'.';
    if (f == 0) {
      skip(1);
      continue;
    }
    if (c == U'\t' || c == U',') table_line = true;
    text_.push_back(f);
  }
}

std::size_t NormalText::original_index(std::size_t i) const {
  auto it = std::upper_bound(skips_.begin(), skips_.end(), i,
                             [](std::size_t v, const std::pair<std::size_t, std::size_t>& e) { return v < e.first; });
  return it == skips_.begin() ? i : i + std::prev(it)->second;
}

Span NormalText::original(Span s) const {
  if (s.begin >= s.end) return {original_index(s.begin), original_index(s.begin)};
  return {original_index(s.begin), original_index(s.end - 1) + 1};
}

}  // namespace deid
