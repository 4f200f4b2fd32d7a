#include "core/options.h"

#include <algorithm>

namespace deid {

bool is_category(std::u32string_view word) {
  return std::find(ALL_CATEGORIES.begin(), ALL_CATEGORIES.end(), word) != ALL_CATEGORIES.end();
}

std::string_view style_name(MaskStyle style) {
  switch (style) {
    case MaskStyle::block: return "block";
    case MaskStyle::code: return "code";
    case MaskStyle::label: break;
  }
  return "label";
}

std::optional<MaskStyle> style_named(std::string_view name) {
  for (MaskStyle s : {MaskStyle::label, MaskStyle::block, MaskStyle::code})
    if (style_name(s) == name) return s;
  return std::nullopt;
}

std::u32string label_of(std::u32string_view category) { return U"［" + std::u32string(category) + U"］"; }

std::optional<std::u32string> category_of_label(std::u32string_view text) {
  if (text.size() >= 2 && text.front() == U'［' && text.back() == U'］') return std::u32string(text.substr(1, text.size() - 2));
  return std::nullopt;
}

}  // namespace deid
