// The normalised view of a text that every detector reads: the forms a keyboard, a form
// or a PDF puts in are folded to one spelling, invisible characters are left out, and a
// line break inside a hard-wrapped paragraph is joined, while every position still maps
// back to the original text. Detectors find hits in the view and mask the original
// characters of each hit; nothing outside a hit changes.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/regex.h"

namespace deid {

// One character's folded form: fullwidth ASCII and the ideographic space to ASCII, the
// dash and hyphen family to "-", other horizontal blanks to " ", compatibility ideographs
// and Kangxi radicals to their unified ideographs. 0 for a character the view leaves
// out (zero-width characters, the soft hyphen, the byte-order mark).
char32_t fold_char(char32_t c);

// The key under which two spellings of one term are the same: every character folded,
// the left-out ones and line breaks dropped.
std::u32string fold_key(std::u32string_view s);

// Which line breaks the view joins: those inside a hard-wrapped paragraph of prose; none
// (for detectors that read a break inside an item themselves and must not glue two items
// on two lines into one); every break between two digits (a number wrapped anywhere); or
// every break between two Han characters or digits, on lines of any length (a short line
// of a page or a table cell ending inside a word: 中正⏎村); or those of join_wrapped and,
// for the names detector, a break between two Han characters right after a common
// surname or one character after it (or after a two-character surname and one
// character: 歐陽健⏎鴻), on a line of two or more (three or more)
// characters that is no table row or field (a name broken over a short line: 社工呂⏎筱涵,
// 主治醫師鄭信⏎宏; a roster's line of a two-character name, 林立⏎陳偉, stays apart).
enum class LineBreaks { join_wrapped, keep, join_between_digits, join_inside_words, join_wrapped_or_inside_names };

class NormalText {
 public:
  explicit NormalText(std::u32string_view original, LineBreaks breaks = LineBreaks::join_wrapped);
  // The view. Position i of the view is position original_index(i) of the original.
  const std::u32string& text() const { return text_; }
  std::size_t original_index(std::size_t i) const;
  // The original span holding the view's span `s` (non-empty): from the original of its
  // first character to just after the original of its last, so characters left out
  // inside the span belong to it, those at its edges do not.
  Span original(Span s) const;

 private:
  std::u32string text_;
  // (view position, characters left out before it), at every view position before which
  // characters were left out; sorted by position, counts rising.
  std::vector<std::pair<std::size_t, std::size_t>> skips_;
};

}  // namespace deid
