#include "core/pii.h"

#include <algorithm>

namespace deid {

namespace {

// The two-digit values of the first letter of an ID number, A to Z.
constexpr int LETTER_VALUE[26] = {10, 11, 12, 13, 14, 15, 16, 17, 34, 18, 19, 20, 21,
                                  22, 35, 23, 24, 25, 26, 27, 28, 29, 32, 30, 31, 33};

int letter_value(char32_t c) {
  if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
  return c >= U'A' && c <= U'Z' ? LETTER_VALUE[c - U'A'] : -1;
}

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// True when one of `words` ends within `reach` characters before `at` in the view.
bool preceded_by(std::u32string_view view, std::size_t at, std::size_t reach, std::initializer_list<std::u32string_view> words) {
  const std::size_t from = at > reach ? at - reach : 0;
  const std::u32string_view before = view.substr(from, at - from);
  return std::any_of(words.begin(), words.end(), [&](std::u32string_view w) { return before.find(w) != std::u32string_view::npos; });
}

// An old resident certificate number has the shape of a uniform invoice number (two
// letters, eight digits): it counts after a label that names an ID, never after an
// invoice or receipt label, and otherwise when its check digit is right.
bool accept_old_certificate(std::u32string_view view, Span m) {
  if (preceded_by(view, m.begin, 12, {U"居留", U"證號", U"身分", U"身份", U"ARC", U"arc"})) return true;
  if (preceded_by(view, m.begin, 12, {U"發票", U"收據", U"統編", U"統一編號", U"invoice", U"Invoice", U"INVOICE"})) return false;
  return valid_id_check_digit(view.substr(m.begin, m.size()));
}

// A number right after a letter is glued text (…example.comA123456789) when the letter
// is lower case; after an upper-case letter it is the tail of a code (訂單編號PC235516721,
// CS202205538) and stays.
bool after_upper_case(std::u32string_view view, Span m) {
  return m.begin > 0 && view[m.begin - 1] >= U'A' && view[m.begin - 1] <= U'Z';
}
bool after_lower_case(std::u32string_view view, Span m) {
  return m.begin > 0 && view[m.begin - 1] >= U'a' && view[m.begin - 1] <= U'z';
}

// An ID number glued to text before it counts only with a right check digit.
bool accept_id(std::u32string_view view, Span m) {
  if (after_upper_case(view, m)) return false;
  if (!after_lower_case(view, m)) return true;
  std::u32string compact;
  for (char32_t c : view.substr(m.begin, m.size()))
    if (c != U' ' && c != U'-') compact += c;
  return valid_id_check_digit(compact);
}

bool accept_mobile(std::u32string_view view, Span m) { return !after_upper_case(view, m); }

// A landline number has eight or nine digits after the leading 0 (or the country code).
bool accept_landline(std::u32string_view view, Span m) {
  std::u32string_view s = view.substr(m.begin, m.size());
  std::size_t at = 0;
  while (at < s.size() && !is_digit(s[at])) ++at;
  if (s.substr(at).starts_with(U"00886"))
    at += 5;
  else if (s.substr(at).starts_with(U"886"))
    at += 3;
  int digits = 0;
  bool leading = true;
  for (; at < s.size(); ++at) {
    if (!is_digit(s[at])) continue;
    if (leading && s[at] == U'0') continue;
    leading = false;
    ++digits;
  }
  return digits == 8 || digits == 9;
}

// Before a number: no letter or digit, no "+", and no digit followed by a hyphen, dot or
// slash (a date or a longer code). After it the same.
#define NUM_START U"(?<![A-Za-z0-9+])(?<![0-9][-./])"
// The same where a letter may stand before the number: text glued from two runs or
// fields of a document (…example.comA123456789) must not hide it. A digit may not.
#define NUM_START_AFTER_LETTER U"(?<![0-9+])(?<![0-9][-./])"
#define NUM_END U"(?![A-Za-z0-9])(?![-./][0-9])"

std::vector<PiiRow> make_pii() {
  std::vector<PiiRow> rows;
  // National ID numbers and the resident certificate numbers of the 2021 form: a letter,
  // 1, 2, 8 or 9, eight digits; one blank or hyphen may stand between any two of them.
  rows.push_back({U"身分證", Regex(NUM_START_AFTER_LETTER U"[A-Za-z][ -]?[1289](?:[ -]?[0-9]){8}" NUM_END), accept_id});
  // Resident certificate numbers of the old form: two letters (the second A to D), eight digits.
  rows.push_back({U"身分證", Regex(NUM_START U"[A-Za-z][A-Da-d][0-9]{8}" NUM_END), accept_old_certificate});
  // Mobile numbers: 09 and eight digits, or the same after the country code, with blanks,
  // hyphens, dots or a line break (a number wrapped in a narrow cell or line) anywhere
  // between the digits; or with the first four in brackets.
  rows.push_back({U"電話", Regex(NUM_START_AFTER_LETTER U"(?:\\(?(?:\\+|00)886\\)?[ -]?(?:\\(0\\)[ -]?)?|0)9(?:(?:[ .-]|\\r?\\n)?[0-9]){8}" NUM_END),
                  accept_mobile});
  rows.push_back({U"電話", Regex(NUM_START U"\\(09[0-9]{2}\\)[ -]?[0-9]{3}(?:[ .-]|\\r?\\n)?[0-9]{3}" NUM_END)});
  // Landlines: an area code in brackets, after the country code, or followed by a blank
  // or hyphen, then the number in one or two groups; or ten or nine digits in one piece.
  // Toll-free numbers (0800, 0809) are public lines, not a person's.
  rows.push_back({U"電話",
                  Regex(NUM_START
                        U"(?!080[09])(?:\\(0[2-8][0-9]{0,2}\\)[ -]?|\\(?(?:\\+|00)886\\)?[ -]?\\(?0?[2-8][0-9]{0,2}\\)?[ -]?|0[2-8][0-9]{0,2}[ -])"
                        U"[0-9]{2,4}(?:[ .-]|\\r?\\n)?[0-9]{3,4}" NUM_END),
                  accept_landline});
  rows.push_back({U"電話", Regex(NUM_START U"(?!0800|0809)0[2-8][0-9]{7,8}" NUM_END), accept_landline});
  // E-mail addresses: an ASCII local part, then labels that are wholly ASCII or wholly
  // not (an internationalised domain), ending in a top-level domain; where two addresses
  // are glued together the first ends at a common top-level domain.
  rows.push_back({U"Email", Regex(U"[A-Za-z0-9._%+-]+@"
                                  U"(?:(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?|[^\\x00-\\x7F\\s\\p{P}\\p{S}]+)\\.)+"
                                  U"(?:[A-Za-z]{2,24}(?![A-Za-z0-9@-])|(?:com|net|org|edu|gov|tw|hk|jp|cn|io|co|info|biz)(?:(?=[A-Za-z0-9._%+-]+@)|(?![a-z]))"
                                  U"|(?:台灣|臺灣|台湾|中國|中国|香港|公司|網路|网络|網絡)(?![A-Za-z0-9-]))")});
  return rows;
}
#undef NUM_START
#undef NUM_END

}  // namespace

const std::vector<PiiRow> PII = make_pii();

bool valid_id_check_digit(std::u32string_view id) {
  if (id.size() != 10) return false;
  const int first = letter_value(id[0]);
  if (first < 0) return false;
  int second;
  if (is_digit(id[1])) {
    second = static_cast<int>(id[1] - U'0');
  } else {
    const int v = letter_value(id[1]);
    if (v < 0) return false;
    second = v % 10;
  }
  int sum = first / 10 + (first % 10) * 9 + second * 8;
  for (std::size_t i = 2; i < 10; ++i) {
    if (!is_digit(id[i])) return false;
    sum += static_cast<int>(id[i] - U'0') * (i == 9 ? 1 : static_cast<int>(9 - i));
  }
  return sum % 10 == 0;
}

std::vector<PiiHit> find_pii(const NormalText& view, const std::set<std::u32string>& categories) {
  struct Found {
    Span span;
    std::u32string_view category;
  };
  std::vector<Found> found;
  const std::u32string& t = view.text();
  for (const PiiRow& row : PII) {
    if (!categories.contains(row.category)) continue;
    for (const Span& m : row.pattern.find_all(t))
      if (m.size() > 0 && (row.accept == nullptr || row.accept(t, m))) found.push_back({m, row.category});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.span.begin != b.span.begin ? a.span.begin < b.span.begin : a.span.size() > b.span.size();
  });
  // Keep the longest of overlapping hits.
  std::vector<Found> kept;
  for (const Found& f : found) {
    if (!kept.empty() && f.span.begin < kept.back().span.end) {
      if (f.span.size() > kept.back().span.size()) kept.back() = f;
      continue;
    }
    kept.push_back(f);
  }
  std::vector<PiiHit> out;
  out.reserve(kept.size());
  for (const Found& f : kept) out.push_back({view.original(f.span), f.category});
  return out;
}

}  // namespace deid
