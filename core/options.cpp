/*
 * Converts mask styles to and from their stored names, and builds the distinct code each masked
 * name gets under the "code" style.
 */
#include "core/options.h"

#include <algorithm>
#include <string>

namespace deid {

std::string_view style_name(MaskStyle style) {
  switch (style) {
    case MaskStyle::block: return "block";
    case MaskStyle::code: return "code";
    case MaskStyle::label: break;
  }
  // Reached for label, and for any value outside the three cases.
  return "label";
}

// The match is exact, so "Label" or " label" gives nothing.
std::optional<MaskStyle> style_named(std::string_view name) {
  for (MaskStyle s : {MaskStyle::label, MaskStyle::block, MaskStyle::code})
    if (style_name(s) == name) return s;
  return std::nullopt;
}

std::u32string code_at(std::size_t n) {
  constexpr std::u32string_view STEMS = CODE_SEQUENCE.substr(0, 10);
  constexpr std::u32string_view BRANCHES = CODE_SEQUENCE.substr(10, 12);
  constexpr std::size_t PAIRS = 60;
  if (n < CODE_SEQUENCE.size()) return std::u32string(1, CODE_SEQUENCE[n]);
  // The sixty indices k pair distinct stems and branches because 60 is the least common multiple
  // of 10 and 12: n=22 gives 甲子, n=81 gives 癸亥, and n=82 gives 第83人.
  if (const std::size_t k = n - CODE_SEQUENCE.size(); k < PAIRS) return {STEMS[k % 10], BRANCHES[k % 12]};
  std::u32string out = U"第";
  for (char c : std::to_string(n + 1)) out += static_cast<char32_t>(c);
  return out + U"人";
}

}  // namespace deid
