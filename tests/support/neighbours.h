// The generated table of forms and neighbours: every form of personal data the detectors
// know, written beside every neighbour a document puts next to it (punctuation and
// brackets, ASCII and fullwidth, blanks of every width, line ends, a hard-wrapped line,
// a Han character, a Latin letter, a digit, a second item) and split over two lines.
// The expected outcome of every case comes from one rule, `glued` below. The masking
// tests of the engine and of the formats share it.
#pragma once
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "core/normal_text.h"

namespace neighbours {

struct Form {
  std::u32string text;
  std::u32string category;
};

// An ID number of `letter` and the eight digits `digits` with the right check digit.
inline std::u32string valid_id(char32_t letter, std::u32string_view eight) {
  static constexpr int VALUE[26] = {10, 11, 12, 13, 14, 15, 16, 17, 34, 18, 19, 20, 21,
                                    22, 35, 23, 24, 25, 26, 27, 28, 29, 32, 30, 31, 33};
  const int v = VALUE[letter - U'A'];
  int sum = v / 10 + (v % 10) * 9;
  for (std::size_t i = 0; i < 8; ++i) sum += static_cast<int>(eight[i] - U'0') * static_cast<int>(8 - i);
  std::u32string out(1, letter);
  out += eight;
  out += static_cast<char32_t>(U'0' + (10 - sum % 10) % 10);
  return out;
}

// Every form the detectors know, as people and documents write them.
inline std::vector<Form> forms() {
  const std::u32string id = valid_id(U'A', U"12345678"), arc = valid_id(U'F', U"94262494");
  return {
      {id, U"身分證"},
      {U"a" + id.substr(1), U"身分證"},
      {U"Ｖ１８３５９４７２６", U"身分證"},
      {U"A 123 456 789", U"身分證"},
      {U"A-123456789", U"身分證"},
      {U"D 256441328", U"身分證"},
      {arc, U"身分證"},
      {U"AC01234567", U"身分證"},
      {U"0912-345-678", U"電話"},
      {U"0912345678", U"電話"},
      {U"０９３９－６９２－２０６", U"電話"},
      {U"0912–345—678", U"電話"},
      {U"0937 169 556", U"電話"},
      {U"0930.617.585", U"電話"},
      {U"09-1234-5678", U"電話"},
      {U"(0975)975-676", U"電話"},
      {U"+886-936-760-354", U"電話"},
      {U"+886 9 1234 5678", U"電話"},
      {U"(+886)912345678", U"電話"},
      {U"(02)2345-6789", U"電話"},
      {U"（02）2345-6789", U"電話"},
      {U"(037)458-694", U"電話"},
      {U"02-2345-6789", U"電話"},
      {U"03-555-5608", U"電話"},
      {U"02 2345 6789", U"電話"},
      {U"0223456789", U"電話"},
      {U"037-123456", U"電話"},
      {U"(049)2345678", U"電話"},
      {U"+886-3-985-9647", U"電話"},
      {U"abc.lin@gmail.com", U"Email"},
      {U"lin_w+x＠mail.example.com.tw", U"Email"},
      {U"Wang-Li@ntu.edu.tw", U"Email"},
      {U"user@例子.台灣", U"Email"},
      {U"臺北市大安區和平東路二段100號", U"地址"},
      {U"新北市板橋區文化路一段25巷3弄7號5樓之2", U"地址"},
      {U"高雄市苓雅區中正一路120號12樓", U"地址"},
  };
}

// A second item of the same category as `f` (another form of it) and one of another.
inline std::u32string same_category(const Form& f) {
  if (f.category == U"身分證") return f.text == U"D 256441328" ? U"AC01234567" : U"D 256441328";
  if (f.category == U"電話") return f.text == U"0937 169 556" ? U"(037)458-694" : U"0937-169-556";
  if (f.category == U"Email") return f.text == U"abc.lin@gmail.com" ? U"x.y@mail.org" : U"abc.lin@gmail.com";
  return f.text.starts_with(U"臺中市") ? U"臺北市信義區松仁路5號" : U"臺中市西屯區台灣大道三段99號";
}
inline std::u32string other_category(const Form& f) {
  if (f.category == U"身分證") return U"0912-345-678";
  if (f.category == U"電話") return valid_id(U'B', U"12345678");
  if (f.category == U"Email") return U"(02)2345-6789";
  return U"0912-345-678";
}
// An e-mail address beside an item of another category: its local part may take what
// stands before it.
inline std::u32string an_email(const Form& f) {
  return f.category == U"Email" ? valid_id(U'B', U"12345678") : U"nguyen1989@dsw.gov.tw";
}

// The punctuation marks and brackets that stand next to an item in documents.
inline const std::vector<std::u32string>& marks() {
  static const std::vector<std::u32string> m = {
      U"/", U"／", U"\\", U"|", U"｜", U"-", U"–", U"—", U"~", U"～", U":", U"：", U";", U"；", U",",
      U"，", U"、", U".", U"。", U"(", U")", U"（", U"）", U"[", U"]", U"【", U"】", U"「", U"」", U"『",
      U"』", U"\"", U"'", U"#", U"＃", U"*", U"＊", U"+", U"＋", U"=", U"＝", U"&", U"@"};
  return m;
}
// Blanks of every width, alone and doubled.
inline const std::vector<std::u32string>& blanks() {
  static const std::vector<std::u32string> b = {U" ",      U"  ",     U"\t",     U"\u3000", U"\u00a0",
                                                U"\u2002", U"\u2003", U"\u2009", U"\u202f", U" \u3000"};
  return b;
}

// A line of running prose long enough to have been hard-wrapped.
inline constexpr std::u32string_view PROSE = U"案主表示近來與家人關係緊張，目前暫住在親戚家，聯絡方式";

struct Case {
  std::u32string text;      // the whole case, as a document holds it
  std::u32string form;      // the item the case is about
  std::u32string category;  // its category
  std::u32string second;    // a second item beside it, or nothing
  std::string what;         // the case in words, for a failure message
  // True: the form must be masked; false: the neighbour glues the form into a longer
  // number or code: the form is kept whole or masked whole, never split.
  bool masked = true;
};

inline bool ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool latin(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
inline char32_t first_of(std::u32string_view s) { return s.empty() ? 0 : deid::fold_char(s.front()); }
inline char32_t last_of(std::u32string_view s) { return s.empty() ? 0 : deid::fold_char(s.back()); }

// The one rule: a form is masked unless its neighbour makes its characters part of a
// longer number or code. That is a digit or an upper-case Latin letter right before a
// form that starts with a digit or letter (訂單編號PC235516721; a lower-case letter there
// is the end of other text glued to it, such as …example.com0912345678); a digit or a
// Latin letter right after a form that ends with a digit; and "-" or "/" with a digit
// beyond it on the far side, where no whole second item follows (a date, an extension, a
// longer code). `left` and `right` are what stands before and after the form;
// `item_left`/`item_right` tell whether the digit beyond a "-" or "/" belongs to a whole
// second item.
inline bool glued(std::u32string_view form, std::u32string_view left, std::u32string_view right, bool item_left,
                  bool item_right) {
  const char32_t l = last_of(left);
  if ((ascii_digit(first_of(form)) || latin(first_of(form))) && (ascii_digit(l) || (l >= U'A' && l <= U'Z')))
    return true;
  if (ascii_digit(first_of(form))) {
    if ((l == U'-' || l == U'/') && left.size() >= 2 && ascii_digit(deid::fold_char(left[left.size() - 2])) && !item_left)
      return true;
  }
  if (ascii_digit(last_of(form))) {
    const char32_t r = first_of(right);
    if (ascii_digit(r) || latin(r)) return true;
    if ((r == U'-' || r == U'/') && right.size() >= 2 && ascii_digit(deid::fold_char(right[1])) && !item_right) return true;
  }
  return false;
}

// Every case of the table.
inline std::vector<Case> cases() {
  std::vector<Case> out;
  const std::u32string before = U"資料：", after = U"。";
  const auto add = [&](const Form& f, std::u32string left, std::u32string right, std::string what, bool item_left = false,
                       bool item_right = false, std::u32string second = {}) {
    Case c;
    c.second = std::move(second);
    c.form = f.text;
    c.category = f.category;
    c.masked = !glued(f.text, left, right, item_left, item_right);
    c.text = before + left + f.text + right + after;
    c.what = std::move(what) + " | " + deid::to_utf8(f.text);
    out.push_back(std::move(c));
  };
  std::vector<std::pair<std::u32string, std::string>> singles;
  for (const auto& m : marks()) singles.emplace_back(m, "mark " + deid::to_utf8(m));
  for (const auto& b : blanks()) singles.emplace_back(b, "blank U+" + std::to_string(static_cast<unsigned>(b[0])));
  singles.emplace_back(U"\n", "line end");
  singles.emplace_back(U"\r\n", "CRLF line end");
  singles.emplace_back(U"王", "Han");
  singles.emplace_back(U"X", "upper-case Latin");
  singles.emplace_back(U"x", "lower-case Latin");
  singles.emplace_back(U"7", "digit");
  singles.emplace_back(U"７", "fullwidth digit");
  for (const Form& f : forms()) {
    for (const auto& [n, what] : singles) {
      add(f, n, U"", "left " + what);
      add(f, U"", n, "right " + what);
    }
    // A line of prose wrapped right before or after the item.
    add(f, std::u32string(PROSE) + U"\n", U"", "after a wrapped line");
    add(f, U"", U"\n" + std::u32string(PROSE), "before a wrapped line");
    // A digit run continued by "-" or "/" (a date, an extension, a longer code).
    for (const std::u32string sep : {U"-", U"/", U"／"}) {
      add(f, U"5" + sep, U"", "left continued by " + deid::to_utf8(sep));
      add(f, U"", sep + U"5", "right continued by " + deid::to_utf8(sep));
    }
    // A second item, glued or joined by every mark and blank.
    std::vector<std::pair<std::u32string, std::string>> joins = {{U"", "glued"}, {U"\n", "line end"}};
    for (const auto& m : marks()) joins.emplace_back(m, deid::to_utf8(m));
    for (const auto& b : blanks()) joins.emplace_back(b, "blank U+" + std::to_string(static_cast<unsigned>(b[0])));
    for (const auto& [second, kind] : {std::pair{same_category(f), std::string("same category")},
                                       std::pair{other_category(f), std::string("other category")},
                                       std::pair{an_email(f), std::string("e-mail or ID")}}) {
      for (const auto& [sep, what] : joins) {
        add(f, second + sep, U"", kind + " before, joined by " + what, true, true, second);
        add(f, U"", sep + second, kind + " after, joined by " + what, true, true, second);
      }
      // The same on lines long enough to pass for wrapped prose.
      add(f, std::u32string(PROSE) + second + U"\n", U"", kind + " ending a long line before", true, true, second);
      add(f, std::u32string(PROSE), U"\n" + second, kind + " starting the line after a long one", true, true, second);
    }
  }
  return out;
}

// The item split over two lines wherever a line of a page or a hard-wrapped note may break
// it: after a hyphen, dot, underscore, blank or "@", around a bracket, between two digits,
// and in a number or an ID between two letters or a letter and a digit (an e-mail address
// breaks where a line may break a word).
// Every such case must be masked on both lines.
inline std::vector<Case> wrapped_cases() {
  std::vector<Case> out;
  for (const Form& f : forms()) {
    if (f.category == U"地址") continue;  // addresses wrap inside running text, as names do
    for (std::size_t i = 1; i < f.text.size(); ++i) {
      const char32_t a = deid::fold_char(f.text[i - 1]), b = deid::fold_char(f.text[i]);
      const bool breaks = a == U'-' || a == U'.' || a == U'_' || a == U' ' || a == U'@' || a == U'(' || a == U')' ||
                          b == U'(' || b == U')' || b == U' ' ||
                          (ascii_digit(a) && ascii_digit(b)) ||
                          (f.category != U"Email" && (ascii_digit(a) || latin(a)) && (ascii_digit(b) || latin(b)));
      if (!breaks || b == U'@' || (a == U' ' && b == U' ')) continue;
      std::u32string text = std::u32string(PROSE);
      text += f.text.substr(0, i);
      text += U"\n";
      text += f.text.substr(b == U' ' ? i + 1 : i);  // a blank at the break becomes the break
      text += U"。";
      Case c{text, f.text, f.category, {}, "wrapped after " + deid::to_utf8(f.text.substr(0, i)), true};
      out.push_back(std::move(c));
    }
  }
  return out;
}

// The letters, digits and Han characters of `s`, folded, with every mask label left out.
inline std::u32string significant(std::u32string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == U'［') {
      const std::size_t close = s.find(U'］', i);
      if (close != std::u32string_view::npos && close - i <= 8) {
        i = close;
        out += U'\u25a0';
        continue;
      }
    }
    const char32_t c = deid::fold_char(s[i]);
    if (ascii_digit(c) || latin(c) || deid::is_han(c)) out += c;
  }
  return out;
}

// How many of the three-character pieces of `item` can still be read in `out` (a text
// as significant() gives it).
inline std::size_t readable_pieces(std::u32string_view item, std::u32string_view out) {
  const std::u32string sig = significant(item);
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 <= sig.size(); ++i)
    if (out.find(sig.substr(i, 3)) != std::u32string_view::npos) ++n;
  return n;
}

// An empty text when `masked` (the masked case) is right, else what is wrong.
inline std::string verdict(const Case& c, std::u32string_view masked) {
  std::u32string out = significant(masked);
  // A second item left as written is no piece of the form, whatever digits they share.
  if (!c.second.empty()) {
    const std::u32string second = significant(c.second);
    if (const std::size_t at = out.find(second); at != std::u32string::npos) out.erase(at, second.size());
  }
  const std::size_t pieces = significant(c.form).size() - 2;
  const std::size_t readable = readable_pieces(c.form, out);
  if (c.masked) return readable == 0 ? "" : readable == pieces ? "visible" : "partly visible";
  // Glued into a longer code: kept whole, or masked whole.
  if (out.find(significant(c.form)) != std::u32string::npos || readable == 0) return "";
  return "split: part of the code masked";
}

// Every `stride`-th case: a sample for the formats whose runs are slow.
inline std::vector<Case> sample(const std::vector<Case>& all, std::size_t stride) {
  std::vector<Case> out;
  for (std::size_t i = 0; i < all.size(); i += stride) out.push_back(all[i]);
  return out;
}

// The mark that opens case `i` in a document holding many: 第…例： with the number in Han
// numerals, so no digit stands next to a case.
inline std::u32string marker(std::size_t i) {
  static constexpr std::u32string_view DIGITS = U"〇一二三四五六七八九";
  std::u32string n;
  do {
    n.insert(n.begin(), DIGITS[i % 10]);
    i /= 10;
  } while (i > 0);
  return U"第" + n + U"例：";
}

// The failures of `cases` written one after another, each after its marker, in a document
// whose masked text (as a reader of the output gives it) is `output`.
inline std::vector<std::string> batch_failures(const std::vector<Case>& cases, std::u32string_view output) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::u32string m = marker(i);
    const std::size_t at = output.find(m, from);
    if (at == std::u32string_view::npos) {
      out.push_back("case " + std::to_string(i) + " not found in the output: " + cases[i].what);
      continue;
    }
    const std::size_t begin = at + m.size();
    const std::size_t end = i + 1 < cases.size() ? output.find(marker(i + 1), begin) : output.size();
    const std::u32string_view piece = output.substr(begin, (end == std::u32string_view::npos ? output.size() : end) - begin);
    const std::string v = verdict(cases[i], piece);
    if (!v.empty()) out.push_back(v + ": " + cases[i].what + " → " + deid::to_utf8(piece));
    from = begin;
  }
  return out;
}

inline std::string report(const std::vector<std::string>& failures, std::size_t total) {
  std::string s = std::to_string(failures.size()) + " of " + std::to_string(total) + " cases wrong\n";
  for (std::size_t i = 0; i < failures.size() && i < 60; ++i) s += failures[i] + "\n";
  return s;
}

}  // namespace neighbours
