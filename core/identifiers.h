// The identifiers case files carry beyond names, IDs, phones, e-mail and addresses: dates
// of birth, record, health-card and case numbers, passport numbers, number plates and
// bank accounts. A value's own shape says little (a record number looks like any order
// number, a birth date like any date), so each is found by what introduces it: its form
// label on the same line (in any keyboard form: "病歷號：", "病歷號碼:", "健保卡號 "), the
// header of its column in a table or CSV text, or for a birth date a birth context
// (…年…月…日生, 出生於…) and for a plate a vehicle word beside it. Everything else that
// looks alike — other dates, amounts, order numbers, codes — stays.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/categories.h"
#include "core/plan_types.h"
#include "core/regex.h"

namespace deid {

// The numbers (digits with blanks, hyphens or brackets) that a form label of category `c`
// introduces on the same line, or that stand in a table column such a label heads, as
// spans of the original text.
std::vector<Span> labelled_numbers(std::u32string_view text, Category c);

// The category of `on` whose form label a table's header cell is, whole (perhaps with a
// note in brackets or a colon after it: "手機(住家)", "病歷號："), among the categories
// found by their labels and patterns (names and addresses have header words of their own);
// nothing when it is none.
std::optional<Category> column_category(std::u32string_view header, const std::set<Category>& on);

// The values of each category in `text`, as spans of the original text in text order.
std::vector<Span> find_birth_dates(std::u32string_view text);
std::vector<Span> find_medical_records(std::u32string_view text);
std::vector<Span> find_health_cards(std::u32string_view text);
std::vector<Span> find_case_numbers(std::u32string_view text);
std::vector<Span> find_passports(std::u32string_view text);
std::vector<Span> find_plates(std::u32string_view text);
std::vector<Span> find_bank_accounts(std::u32string_view text);

struct IdentifierHit {
  Span span;  // in the original text
  Category category;
};
// The hits of the identifier rows in `on`, in text order, without overlaps (the earlier
// row of the table wins over a later one at the same place, a longer hit over a shorter).
std::vector<IdentifierHit> find_identifiers(std::u32string_view text, const std::set<Category>& on);

// The pairs that mask the identifiers of `on` in `text`: each value as written, in text
// order, no term twice.
std::vector<ReplacementPair> identifier_pairs(std::u32string_view text, const std::set<Category>& on);

// The other spellings under which the identifier `value` of category `c` may stand
// elsewhere in a document: a birth date in every written form, a number without its
// hyphens and blanks. None for other categories.
std::vector<std::u32string> other_spellings(std::u32string_view value, Category c);

// The common spellings of the date a text such as "85年3月2日", "1996/03/02" or
// "民國八十五年三月二日" gives (民國 and 西元, padded or not, "/", "-", ".", Chinese
// numerals), or none when it is no valid date.
std::vector<std::u32string> date_spellings(std::u32string_view date);

}  // namespace deid
