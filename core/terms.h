// The terms list: extra terms for the command-line batch, one entry per line,
// "term" or "term=code".
#pragma once
#include <string>
#include <string_view>

#include "core/plan_types.h"

namespace deid {

// The default content written when the terms list does not exist: six comment lines,
// each ended by "\n" (written with the platform's line end).
extern const std::u32string DEFAULT_TERMS;

// The pairs of a terms list's text (a leading byte-order mark is skipped). A term
// without "=" gets "［已遮蔽］"; the first entry for a term wins; a three-character Han
// term also adds its last two characters with the same replacement.
Terms parse_terms(std::u32string_view text);

}  // namespace deid
