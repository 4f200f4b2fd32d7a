// The terms list: extra terms for the command-line batch, one entry per line,
// "term" or "term=code".
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/plan_types.h"

namespace deid {

// The default content written when the terms list does not exist: six comment lines,
// each ended by "\n" (written with the platform's line end).
extern const std::u32string DEFAULT_TERMS;

// One line of a list of terms (the terms list, or the window's custom list).
struct TermLine {
  std::u32string_view term;                 // empty only for a line "=code"
  std::optional<std::u32string_view> code;  // what follows the first "=", when there is one
};
// The line read as a term: nothing for a blank line or a comment ("#..."); otherwise the
// term and the code, each without white space at either end.
std::optional<TermLine> read_term_line(std::u32string_view line);

// The pairs of a terms list's text (a leading byte-order mark is skipped). A term
// without "=" gets "［已遮蔽］"; the first entry for a term wins; a three-character Han
// term also adds its last two characters with the same replacement.
Terms parse_terms(std::u32string_view text);

}  // namespace deid
