// The patterns that find national ID and resident certificate numbers, phone numbers and
// e-mail addresses. They read the normalised view of a text (fullwidth forms folded,
// dashes made one hyphen, invisible characters left out). A number is a whole token: a
// digit or letter glued to its digits, or a "-", "." or "/" that carries them on into a
// date, an extension or a longer code, keeps it from counting; two whole items joined by
// such a mark both count (03-555-5608/0937-169-556).
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/categories.h"
#include "core/normal_text.h"
#include "core/regex.h"

namespace deid {

struct PiiRow {
  Category category;
  Regex pattern;  // over the normalised view
  // A further test of a match in the view, or null when every match counts.
  bool (*accept)(std::u32string_view view, Span match) = nullptr;
};
// The rows in table order: ID numbers, resident certificate numbers, phone shapes, e-mail.
extern const std::vector<PiiRow> PII;

struct PiiHit {
  Span span;  // in the original text
  Category category;
};

// The hits of the rows whose category is in `categories` in `text`, in text order and
// without overlaps (a longer hit wins over one it overlaps). The rows read the normalised
// view with every line break kept: they read a break inside an item themselves, and two
// items on two lines must not be glued into one longer number.
std::vector<PiiHit> find_pii(std::u32string_view text, const std::set<Category>& categories);

// The phone numbers in `text` that only their label or their table column makes phone
// numbers (912345678 under 手機): a text masked piece by piece — a table cell on its own —
// no longer shows the label, so the plan carries these as terms.
std::vector<std::u32string> phones_known_by_their_label(std::u32string_view text);

// True when the ten characters are a national ID or resident certificate number with a
// valid check digit (letters may be lowercase).
bool valid_id_check_digit(std::u32string_view id);

}  // namespace deid
