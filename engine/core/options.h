// Categories, the engine's option record, labels and the three mask styles.
#pragma once
#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace deid {

// The five category words, in their fixed order.
inline const std::array<std::u32string, 5> CAT_ALL = {U"姓名", U"身分證", U"電話", U"Email", U"地址"};
bool is_category(std::u32string_view word);

// The engine's options, read by the masking operations when they run. The window
// writes them before a run starts and never during one; the scan path never reads them.
struct Options {
  std::set<std::u32string> cats{CAT_ALL.begin(), CAT_ALL.end()};  // categories that are masked
  std::string style = "label";                                     // "label", "block" or "code"
  bool only_config = false;   // a plan holds only the configured pairs (and their given names)
  bool deid_filename = true;  // mask names in output file names
};
extern Options OPTIONS;

// The 22 codes of the "code" style, handed out in this order.
inline constexpr std::u32string_view _CODE_SEQ = U"甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥";

// "［" + category + "］".
std::u32string label_of(std::u32string_view cat);
// The text that replaces `original` of category `cat` in the current style. In the
// "code" style a name gets (and keeps for the run) the next code.
std::u32string _mask_label(std::u32string_view cat, std::u32string_view original = {});
// The category inside a label, or nothing when `b` is not a label.
std::optional<std::u32string> _cat_of_label(std::u32string_view b);
// Forgets every code handed out; called at the start of every run.
void reset_run();

}  // namespace deid
