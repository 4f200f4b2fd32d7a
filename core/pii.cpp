#include "core/pii.h"

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "core/identifiers.h"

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
  if (m.begin > 0 && ((view[m.begin - 1] >= U'A' && view[m.begin - 1] <= U'Z') || is_digit(view[m.begin - 1]))) return false;
  if (preceded_by(view, m.begin, 12, {U"居留", U"證號", U"身分", U"身份", U"ARC", U"arc"})) return true;
  if (preceded_by(view, m.begin, 12, {U"發票", U"收據", U"統編", U"統一編號", U"invoice", U"Invoice", U"INVOICE"})) return false;
  std::u32string compact;
  for (char32_t c : view.substr(m.begin, m.size()))
    if (c != U'\n' && c != U'\r') compact += c;
  return valid_id_check_digit(compact);
}

// An ID number right after an upper-case letter or a digit is the tail of a code
// (訂單編號PC235516721, CS202205538) and stays; after a lower-case letter it is text glued
// to it (…example.comA123456789) and counts with a right check digit.
bool accept_id(std::u32string_view view, Span m) {
  if (m.begin == 0) return true;
  const char32_t before = view[m.begin - 1];
  if ((before >= U'A' && before <= U'Z') || is_digit(before)) return false;
  if (before < U'a' || before > U'z') return true;
  std::u32string compact;
  for (char32_t c : view.substr(m.begin, m.size()))
    if (c != U' ' && c != U'-' && c != U'\n' && c != U'\r') compact += c;
  return valid_id_check_digit(compact);
}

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

// Where a number begins with a digit, no digit and no upper-case letter may stand right
// before it: that makes it the tail of a longer number or code (單號AB0912345678). A
// lower-case letter may: it ends other text glued to the number (…example.com0912345678).
// After a number no letter or digit may follow. A "-", "." or "/" with digits beyond it on
// either side is judged in find_pii: it joins two whole items, or it continues a date, an
// extension or a code.
#define LEAD U"(?<![A-Z0-9])"
#define NUM_END U"(?![A-Za-z0-9])"
// Between two groups of a number: a blank, hyphen or dot, or a line end (a number wrapped
// in a narrow cell, a hard-wrapped note, a PDF line), with or without one of them before it.
#define GAP U"(?:[ .-]|[ .-]?\\r?\\n-?)?"
#define GAP_NO_DOT U"(?:[ -]|[ -]?\\r?\\n-?)?"
#define OPEN U"\\((?:\\r?\\n)?"
#define CLOSE U"(?:\\r?\\n)?\\)"
// The country code: (+886), (00886), +886 or 00886.
#define INTL U"(?:" OPEN U"(?:\\+|00)886" CLOSE U"|\\+886|" LEAD U"00886|" LEAD U"886(?=[ -]?\\(?0?[2-9]))"

std::vector<PiiRow> make_pii() {
  std::vector<PiiRow> rows;
  // National ID numbers and the resident certificate numbers of the 2021 form: a letter,
  // 1, 2, 8 or 9, eight digits; one blank or hyphen may stand between any two of them.
  rows.push_back({Category::national_id, Regex(U"[A-Za-z]" GAP_NO_DOT U"[1289](?:" GAP_NO_DOT U"[0-9]){8}" NUM_END), accept_id});
  // Resident certificate numbers of the old form: two letters (the second A to D), eight
  // digits; a line may break after either letter.
  rows.push_back({Category::national_id, Regex(U"[A-Za-z](?:\\r?\\n)?[A-Da-d](?:\\r?\\n)?[0-9]{8}" NUM_END), accept_old_certificate});
  // Mobile numbers: 09 and eight digits, or the same after the country code, with a gap
  // anywhere between the digits; or with the first four in brackets.
  rows.push_back({Category::phone, Regex(U"(?:" INTL GAP_NO_DOT U"(?:\\(0\\)[ -]?)?|" LEAD U"0)9(?:" GAP U"[0-9]){8}" NUM_END)});
  rows.push_back({Category::phone, Regex(OPEN U"09[0-9]{2}" CLOSE GAP_NO_DOT U"[0-9]{3}" GAP U"[0-9]{3}" NUM_END)});
  // Landlines: an area code in brackets, after the country code, or followed by a gap
  // (a dot too: 02.2712.3456),
  // then the number in one or two groups; or ten or nine digits with gaps anywhere (a
  // wrapped line may have joined the area code to the number).
  // Toll-free numbers (0800, 0809) are public lines, not a person's.
  rows.push_back({Category::phone,
                  Regex(U"(?!\\(?080[09])(?:" OPEN U"0[2-8][0-9]{0,2}" CLOSE GAP_NO_DOT U"|" INTL GAP_NO_DOT
                        U"\\(?0?[2-8][0-9]{0,2}\\)?" GAP_NO_DOT U"|" LEAD U"0[2-8][0-9]{0,2}(?:[ .-]|[ .-]?\\r?\\n))"
                        U"[0-9]{2,4}" GAP U"[0-9]{3,4}" NUM_END),
                  accept_landline});
  rows.push_back({Category::phone, Regex(LEAD U"(?!0800|0809)0[2-8](?:" GAP_NO_DOT U"[0-9]){7,8}" NUM_END), accept_landline});
  // E-mail addresses: an ASCII local part, then labels that are wholly ASCII or wholly
  // not (an internationalised domain), ending in a top-level domain; where two addresses
  // are glued together the first ends at a common top-level domain. An address wrapped
  // over two lines goes on after a ".", "-" or "_" of its local part, after its "@", and
  // anywhere in its domain before the top-level one (a lower-case or non-ASCII one, after a ".").
  // A blank after a "." of the domain before a common second-level label is a reading's
  // noise (bob@yahoo. com.tw recognised from a picture).
  rows.push_back({Category::email, Regex(U"[A-Za-z0-9._%+-]+(?:(?<=[._-])\\r?\\n[A-Za-z0-9._%+-]+)?@(?:\\r?\\n)?"
                                  U"(?:(?:[A-Za-z0-9](?:(?:\\r?\\n)?[A-Za-z0-9-])*|[^\\x00-\\x7F\\s\\p{P}\\p{S}]+)\\.(?:\\r?\\n(?=[a-z]|[^\\x00-\\x7F])| (?=(?:com|net|org|edu|gov|idv|tw)(?:\\.|(?![A-Za-z0-9]))))?)+"
                                  U"(?:[A-Za-z]{2,24}(?![A-Za-z0-9@-])|(?:com|net|org|edu|gov|tw|hk|jp|cn|io|co|info|biz)(?:(?=[A-Za-z0-9._%+-]+@)|(?![a-z]))"
                                  U"|(?:台灣|臺灣|台湾|中國|中国|香港|公司|網路|网络|網絡))")});
  return rows;
}
#undef LEAD
#undef NUM_END
#undef GAP
#undef GAP_NO_DOT
#undef OPEN
#undef CLOSE
#undef INTL

bool joiner(char32_t c) { return c == U'-' || c == U'.' || c == U'/'; }

struct Found {
  Span span;
  Category category;
};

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

namespace {

// The hits in `view` (in the original text's positions) of the rows whose category is in
// `categories`, each passing the joiner rule.
void hits_in(const NormalText& view, const std::set<Category>& categories, std::vector<Found>& found) {
  const std::u32string& t = view.text();
  // Every item's shape is found whatever the categories: a number joined to another by
  // "-", "." or "/" counts only when the other is a whole item too.
  std::vector<Found> all;
  for (const PiiRow& row : PII) {
    const auto add = [&](Span m) {
      if (m.size() > 0 && (row.accept == nullptr || row.accept(t, m))) all.push_back({m, row.category});
    };
    for (const Span& m : row.pattern.find_all(t)) {
      add(m);
      // A match may have taken the first group of the next item as its own last one
      // (0987-089-436 089-723636 read as 089-436 089), or the last group of the item before
      // as its own first (0912-835-886-(02)4369-6370 read from 886 as a country code, which
      // the joiner rule then drops): the matches that start at one of its inner groups and
      // end where it ends or beyond are found too.
      for (std::size_t p = m.begin + 1; p < m.end; ++p) {
        if (is_digit(t[p - 1]) || !(is_digit(t[p]) || t[p] == U'(' || t[p] == U'+')) continue;
        if (const std::optional<Span> inner = row.pattern.match_at(t, p); inner && inner->end >= m.end) add(*inner);
      }
    }
  }
  // An e-mail address whose local part starts with the last group of a number glued to
  // it (0937 169 556nguyen@…, A 123 456 789wang@…) takes the number's other groups too:
  // the number is masked with it, not cut in two.
  for (Found& f : all) {
    if (f.category != Category::email || !is_digit(t[f.span.begin])) continue;
    if (std::any_of(all.begin(), all.end(), [&](const Found& g) {
          return g.span.begin < f.span.begin && g.span.end > f.span.begin;
        }))
      continue;  // the number was found: both are masked, each as itself
    std::size_t b = f.span.begin;
    bool grouped = false;
    while (b > 0 && f.span.begin - b < 24) {
      const char32_t c = t[b - 1];
      if (is_digit(c)) {
        --b;
      } else if ((c == U' ' || c == U'-' || c == U'(' || c == U')' || c == U'+') && b >= 2 &&
                 (is_digit(t[b - 2]) || t[b - 2] == U'(' || t[b - 2] == U')' || c == U'(' || c == U'+')) {
        grouped = true;
        --b;
      } else {
        break;
      }
    }
    if (!grouped) continue;
    // The letter of an ID written in groups (A 123 456 789) belongs to it.
    if (b >= 2 && t[b - 1] == U' ' && letter_value(t[b - 2]) >= 0 && (b < 3 || !is_digit(t[b - 3]))) b -= 2;
    else if (b >= 1 && letter_value(t[b - 1]) >= 0 && (b < 2 || letter_value(t[b - 2]) < 0)) b -= 1;
    while (b < f.span.begin && !is_digit(t[b]) && letter_value(t[b]) < 0 && t[b] != U'(' && t[b] != U'+') ++b;
    f.span.begin = b;
  }
  std::set<std::size_t> begins, ends;
  for (const Found& f : all) {
    begins.insert(f.span.begin);
    ends.insert(f.span.end);
  }
  for (const Found& f : all) {
    if (!categories.contains(f.category)) continue;
    const Span m = f.span;
    // A whole phone number is not continued by a slash: dates and fractions hold no nine
    // digits in one piece, and the number on the slash's other side is one a reading
    // may have garbled ((9037)458-694/0928829305 for (037)458-694／0928829305), or a
    // count or a short code written before it.
    const auto continues = [&](char32_t c) {
      if (!joiner(c)) return false;
      if (c != U'/' || f.category != Category::phone) return true;
      return std::count_if(t.begin() + static_cast<std::ptrdiff_t>(m.begin), t.begin() + static_cast<std::ptrdiff_t>(m.end),
                           [](char32_t d) { return is_digit(d); }) < 9;
    };
    if (m.end + 1 < t.size() && continues(t[m.end]) && is_digit(t[m.end + 1]) && is_digit(t[m.end - 1]) &&
        !begins.contains(m.end + 1))
      continue;  // a date, an extension or a longer code goes on
    if (m.begin >= 2 && continues(t[m.begin - 1]) && is_digit(t[m.begin - 2]) && is_digit(t[m.begin]) &&
        !ends.contains(m.begin - 1))
      continue;
    found.push_back({view.original(m), f.category});
  }
}

// True when a line break stands between two digits (fullwidth ones too).
bool digits_across_a_line_break(std::u32string_view text) {
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != U'\n' && text[i] != U'\r') continue;
    std::size_t next = i + 1;
    if (text[i] == U'\r' && text[next] == U'\n') ++next;
    if (next < text.size() && is_digit(fold_char(text[i - 1])) && is_digit(fold_char(text[next]))) return true;
  }
  return false;
}

// True when only blanks stand between `at` and a line break after it: a hit ending
// there ends its line, and what a longer reading adds beyond it is the start of the next
// line glued on (a time after a whole phone number: "+886 9 0294 8194⏎15:06").
bool starts_a_line(std::u32string_view text, std::size_t at) {
  while (at < text.size() && text[at] != U'\n' && text[at] != U'\r' && is_space(text[at])) ++at;
  return at < text.size() && (text[at] == U'\n' || text[at] == U'\r');
}

// After a phone label or in a column a phone label heads, a number of seven to twelve
// digits that no pattern took is a phone number all the same: a spreadsheet dropped its
// leading zero (912345678), it is a local number without its area code (2712-3456), or
// it carries the country code without its plus (886-2-2712-3456). Toll-free lines stay.
constexpr std::size_t LABELLED_PHONE_MIN_DIGITS = 7, LABELLED_PHONE_MAX_DIGITS = 12;

// The labelled numbers of a phone number's length that do not go on past a line break
// (a number wrapped to the next line is the patterns' to read whole).
std::vector<Span> labelled_phone_candidates(std::u32string_view text) {
  std::vector<Span> out;
  for (const Span& s : labelled_numbers(text, Category::phone)) {
    std::u32string digits;
    for (char32_t c : text.substr(s.begin, s.size()))
      if (const char32_t f = fold_char(c); is_digit(f)) digits += f;
    if (digits.size() < LABELLED_PHONE_MIN_DIGITS || digits.size() > LABELLED_PHONE_MAX_DIGITS) continue;
    if (digits.starts_with(U"0800") || digits.starts_with(U"0809")) continue;
    std::size_t next = s.end;
    while (next < text.size() && (text[next] == U'\r' || text[next] == U'\n' || is_space(text[next]))) ++next;
    if (next + 1 < text.size() && (fold_char(text[next]) == U'-' || fold_char(text[next]) == U'.')) ++next;
    if (next > s.end && next < text.size() && is_digit(fold_char(text[next])) &&
        text.substr(s.end, next - s.end).find(U'\n') != std::u32string_view::npos)
      continue;
    out.push_back(s);
  }
  return out;
}

// Adds to the pattern hits `found` the candidates that none of them touches.
void add_labelled_phones(const std::vector<Span>& candidates, std::vector<Found>& found) {
  const std::size_t patterns = found.size();
  for (const Span& s : candidates)
    if (std::none_of(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(patterns),
                     [&](const Found& f) { return f.span.begin < s.end && s.begin < f.span.end; }))
      found.push_back({s, Category::phone});
}

// The hits of the patterns alone: read twice where a line break stands between two
// digits, with every break kept (two numbers on two lines) and with such breaks joined
// (one number wrapped between two of its digits).
std::vector<Found> pattern_hits(std::u32string_view text, const std::set<Category>& categories) {
  std::vector<Found> found;
  hits_in(NormalText(text, LineBreaks::keep), categories, found);
  if (digits_across_a_line_break(text)) hits_in(NormalText(text, LineBreaks::join_between_digits), categories, found);
  return found;
}

}  // namespace

std::vector<PiiHit> find_pii(std::u32string_view text, const std::set<Category>& categories) {
  // The patterns' hits, then the numbers only a phone label makes phone numbers. Of hits
  // that start together the longest is kept; a hit that overlaps the one before and runs
  // beyond it keeps what lies beyond (a phone number glued to an e-mail address whose
  // local part took the number's last group: both go), unless the one before ends its line.
  std::vector<Found> found = pattern_hits(text, categories);
  if (categories.contains(Category::phone)) add_labelled_phones(labelled_phone_candidates(text), found);
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.span.begin != b.span.begin ? a.span.begin < b.span.begin : a.span.size() > b.span.size();
  });
  std::vector<PiiHit> out;
  for (const Found& f : found) {
    if (!out.empty() && f.span.begin < out.back().span.end) {
      if (f.span.begin == out.back().span.begin) {
        if (f.span.size() > out.back().span.size()) out.back() = {f.span, f.category};
      } else if (f.span.end > out.back().span.end && !starts_a_line(text, out.back().span.end)) {
        out.push_back({{out.back().span.end, f.span.end}, f.category});
      }
      continue;
    }
    out.push_back({f.span, f.category});
  }
  return out;
}

std::vector<std::u32string> phones_known_by_their_label(std::u32string_view text) {
  const std::vector<Span> candidates = labelled_phone_candidates(text);
  if (candidates.empty()) return {};
  std::vector<Found> found = pattern_hits(text, {Category::national_id, Category::phone, Category::email});
  const std::size_t patterns = found.size();
  add_labelled_phones(candidates, found);
  std::vector<std::u32string> out;
  for (std::size_t i = patterns; i < found.size(); ++i) {
    const std::u32string value(text.substr(found[i].span.begin, found[i].span.size()));
    if (std::find(out.begin(), out.end(), value) == out.end()) out.push_back(value);
  }
  return out;
}

}  // namespace deid
