// The categories of personal data, as one table: everything the rest of the program
// knows about a category (its word, its icon and colour, the form labels that introduce
// its values, how it is found, whether it is on by default, its help line) is read from
// its row. A category travels as the typed value; its word is only ever written out.
#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"

namespace deid {

// In display order. `custom` is the terms list's own: a term listed without a code.
enum class Category : std::uint8_t {
  name,
  national_id,
  phone,
  email,
  address,
  birth_date,
  medical_record,
  health_card,
  case_number,
  passport,
  plate,
  bank_account,
  custom,
};

// How the values of a category are found.
enum class Recogniser {
  person_names,  // the name detection (names.h)
  addresses,     // the address detection (addresses.h)
  patterns,      // the ID, phone and e-mail patterns, at masking time (pii.h)
  identifiers,   // the row's own finder over the document's text (identifiers.h)
  none,          // only the user's lists name it
};

struct CategoryRow {
  Category id;
  std::string_view key;       // the stored spelling (window.ini) and the command line's English name
  std::u32string_view word;   // the word of the label "［word］", of the checklist, the report and JSON
  std::u32string_view icon;   // the checklist's and the settings' icon
  std::string_view colour;    // the preview's highlight (#rrggbb)
  bool switchable;            // offered in the settings and --categories
  bool on_by_default;
  bool coded;                 // the "code" style gives its values a code (甲, 乙 …) instead of the label
  Recogniser recogniser;
  // The values of the category in a text (original positions, in text order), for rows
  // found by their own finder; null for the others.
  std::vector<Span> (*find)(std::u32string_view text);
  std::vector<std::u32string> labels;  // form labels that introduce a value ("病歷號", "生日" …)
  std::u32string_view help;            // one line: what is masked and what stays
};

// Every row, in display order (the order of Category).
const std::vector<CategoryRow>& category_table();
const CategoryRow& row_of(Category c);
// The rows the user can switch, in display order.
std::vector<Category> switchable_categories();
// The categories on when nothing says otherwise.
std::set<Category> default_categories();

// The category of a word or key as written anywhere the user or an older version wrote
// one ("姓名", "name", "出生日期", "birth_date"; case and blanks at either end ignored), or
// nothing. Only switchable rows are named.
std::optional<Category> category_named(std::u32string_view word);

// "［" + word + "］".
std::u32string label_of(Category c);
std::u32string label_of(std::u32string_view word);
// The category whose label `text` is exactly ("［姓名］" → name, "［已遮蔽］" → custom), or
// nothing. Used only where a user's list is read: a list line "王小明=［姓名］" asks for a
// name's mask.
std::optional<Category> category_of_label(std::u32string_view text);

// The words of the switchable rows joined by `separator`: how a message or the help lists them.
std::u32string category_words(std::u32string_view separator);

}  // namespace deid
