// A run's options and the three mask styles (the categories are in categories.h).
#pragma once
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/categories.h"

namespace deid {

// How masked text is shown: "［姓名］", black blocks, or a code character per name.
enum class MaskStyle { label, block, code };
// The style's stored name ("label", "block", "code"), as the settings file keeps it.
std::string_view style_name(MaskStyle style);
// The style of a stored name, or nothing for any other text.
std::optional<MaskStyle> style_named(std::string_view name);

// What a run masks and how. Built by the window or the command line for one run.
struct Options {
  std::set<Category> categories = default_categories();  // masked categories
  MaskStyle style = MaskStyle::label;
  bool configured_terms_only = false;  // a plan holds only the configured pairs (and their given names)
  bool mask_file_names = true;         // mask names in output file names
};

// The 22 single-character codes of the "code" style, handed out first, in this order.
inline constexpr std::u32string_view CODE_SEQUENCE = U"甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥";
// The code of the run's (n+1)-th distinct name: the 22 characters of CODE_SEQUENCE, then
// the sixty stem-branch pairs 甲子, 乙丑 … 癸亥, then 第83人, 第84人 … No two n share a
// code, so two people never become one however many names a run masks.
std::u32string code_at(std::size_t n);

}  // namespace deid
