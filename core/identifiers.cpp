#include "core/identifiers.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "base/text.h"
#include "core/normal_text.h"

namespace deid {

namespace {

bool digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool ascii_alnum(char32_t c) { return digit(c) || upper(c) || (c >= U'a' && c <= U'z'); }
bool blank(char32_t c) { return c == U' ' || c == U'\t'; }
bool line_end(char32_t c) { return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\u2028' || c == U'\u2029'; }

// What ends a value: a blank, a line end, or punctuation that is not part of a code
// ("-", "/", ".", "_" and "#" may stand inside one). The view has folded fullwidth forms.
bool ends_value(char32_t c) {
  static constexpr std::u32string_view PUNCT = U",;:!?()[]{}<>\"'|=，。、；：！？（）「」『』【】《》〈〉“”‘’…～~";
  return blank(c) || line_end(c) || is_space(c) || PUNCT.find(c) != std::u32string_view::npos;
}

// The labels of a row as one pattern, longest first (so "病歷號碼" wins over "病歷號"),
// ASCII ones without regard to case.
std::u32string label_pattern(const std::vector<std::u32string>& labels) {
  std::vector<std::u32string> sorted(labels.begin(), labels.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  std::u32string out = U"(?:";
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) out += U"|";
    const bool ascii = std::all_of(sorted[i].begin(), sorted[i].end(), [](char32_t c) { return c < 0x80; });
    if (ascii) out += U"(?<![A-Za-z])(?i:";
    for (char32_t c : sorted[i]) {
      if (c == U' ') {
        out += U"[ _-]?";
        continue;
      }
      if (!ascii_alnum(c) && c < 0x80) out += U'\\';
      out += c;
    }
    if (ascii) out += U")(?![a-z])";
  }
  return out + U")";
}

// Where the value after a label ending at `p` begins: past a short note in brackets
// ("病歷號(院內)："), blanks, one colon, or a linking word (為, 是, 於) and a "No." the
// form may add. Never past the line's end.
std::size_t value_start(const std::u32string& v, std::size_t p) {
  const auto skip_blanks = [&] {
    while (p < v.size() && blank(v[p])) ++p;
  };
  const auto skip_bracket = [&] {
    if (p >= v.size() || v[p] != U'(') return;
    const std::size_t close = v.find(U')', p);
    if (close == std::u32string::npos || close - p > 10) return;
    for (std::size_t i = p; i < close; ++i)
      if (line_end(v[i])) return;
    p = close + 1;
  };
  if (p < v.size() && v[p] == U'.') ++p;  // "Passport No." ends its label with a dot
  skip_blanks();
  skip_bracket();
  skip_blanks();
  if (p < v.size() && (v[p] == U':' || v[p] == U'=' || v[p] == U'|')) {
    ++p;
    skip_blanks();
  } else if (p < v.size() && (v[p] == U'為' || v[p] == U'是' || v[p] == U'於' || v[p] == U'在')) {
    ++p;
    skip_blanks();
  }
  if (v.compare(p, 3, U"No.") == 0 || v.compare(p, 3, U"no.") == 0) {
    p += 3;
    skip_blanks();
  }
  if (p < v.size() && v[p] == U'#') ++p;
  return p;
}

// The value from `q` to its natural end on the line. `digit_groups`: blanks between two
// digits do not end it (an account or card number written in groups).
Span natural_run(const std::u32string& v, std::size_t q, bool digit_groups) {
  // A bank or branch code in brackets before the number belongs to it: "(004)12345678".
  std::size_t e = q;
  if (e < v.size() && v[e] == U'(') {
    std::size_t d = e + 1;
    while (d < v.size() && digit(v[d])) ++d;
    if (d > e + 1 && d - e <= 6 && d < v.size() && v[d] == U')') e = d + 1;
  }
  for (;;) {
    while (e < v.size() && !ends_value(v[e])) ++e;
    if (digit_groups && e + 1 < v.size() && v[e] == U' ' && e > q && digit(v[e - 1]) && digit(v[e + 1])) {
      ++e;
      continue;
    }
    break;
  }
  while (e > q && (v[e - 1] == U'.' || v[e - 1] == U'-' || v[e - 1] == U'/' || v[e - 1] == U'_' || v[e - 1] == U'#')) --e;
  return {q, e};
}

// How a value is cut and judged once its natural end is found.
enum class Shape { code, digits, passport, plate };

// `run` cut to its value, or nothing. A code the form gives in Latin letters and digits
// ends where Chinese text goes on ("12345請攜帶") unless the whole reads as one numbered
// item ("110年度家護字第123號"); one that starts in Chinese ("北榮12345") is taken whole.
std::optional<Span> judge(const std::u32string& v, Span run, Shape shape) {
  if (run.size() == 0) return std::nullopt;
  std::u32string_view s = std::u32string_view(v).substr(run.begin, run.size());
  const auto count = [&](auto pred) { return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), pred)); };
  switch (shape) {
    case Shape::code: {
      if (s.front() < 0x80 && !s.ends_with(U"號")) {
        const auto han = std::find_if(s.begin(), s.end(), [](char32_t c) { return c >= 0x80; });
        run.end = run.begin + static_cast<std::size_t>(han - s.begin());
        while (run.end > run.begin && !ascii_alnum(v[run.end - 1])) --run.end;
        s = s.substr(0, run.size());
      } else if (s.front() >= 0x80) {
        // "北榮-778899記錄完畢": the code ends with its last Latin letter or digit (and a 號 after it).
        const auto last = std::find_if(s.rbegin(), s.rend(), [](char32_t c) { return ascii_alnum(c); });
        std::size_t end = s.size() - static_cast<std::size_t>(last - s.rbegin());
        if (end < s.size() && s[end] == U'號') ++end;
        run.end = run.begin + end;
        s = s.substr(0, end);
      }
      if (s.size() < 3 || s.size() > 32 || count(digit) == 0) return std::nullopt;
      return run;
    }
    case Shape::digits:
    case Shape::passport:
    case Shape::plate:
      break;
  }
  // A number in Latin letters and digits ends where Chinese text goes on ("ABC-1234記錄").
  if (s.front() < 0x80) {
    const auto han = std::find_if(s.begin(), s.end(), [](char32_t c) { return c >= 0x80; });
    run.end = run.begin + static_cast<std::size_t>(han - s.begin());
    while (run.end > run.begin && !ascii_alnum(v[run.end - 1]) && v[run.end - 1] != U')') --run.end;
    s = s.substr(0, run.size());
    if (s.empty()) return std::nullopt;
  }
  switch (shape) {
    case Shape::code:
      break;
    case Shape::digits: {
      // Digits with hyphens or blanks, a bank code in brackets before them allowed.
      std::size_t digits = 0;
      for (char32_t c : s) {
        if (digit(c)) ++digits;
        else if (c != U'-' && c != U' ' && c != U'(' && c != U')' && c != U'\t') return std::nullopt;
      }
      if (digits < 6 || digits > 20) return std::nullopt;
      return run;
    }
    case Shape::passport: {
      std::size_t alnum = 0;
      for (char32_t c : s) {
        if (ascii_alnum(c)) ++alnum;
        else if (c != U'-' && c != U' ') return std::nullopt;
      }
      if (alnum < 6 || alnum > 12 || count(digit) < 5) return std::nullopt;
      return run;
    }
    case Shape::plate: {
      std::size_t letters = 0, digits = 0, hyphens = 0;
      for (char32_t c : s) {
        if (digit(c)) ++digits;
        else if (upper(c) || (c >= U'a' && c <= U'z')) ++letters;
        else if (c == U'-') ++hyphens;
        else return std::nullopt;
      }
      if (letters + digits < 4 || letters + digits > 8 || hyphens > 1 || digits < 2) return std::nullopt;
      return run;
    }
  }
  return std::nullopt;
}

// A row's labels as one pattern, found in the view, each with the end of the label.
// Compiled once for the program (the category table never changes): a pattern compiled
// anew for every document costs its compilation each time and, reading only one
// document, never pays for being made machine code.
const Regex& label_regex(Category c) {
  static const std::map<Category, Regex> patterns = [] {
    std::map<Category, Regex> out;
    for (const CategoryRow& row : category_table())
      if (!row.labels.empty()) out.emplace(row.id, Regex(label_pattern(row.labels)));
    return out;
  }();
  return patterns.at(c);
}

// The values after a label on the same line.
void after_labels(const std::u32string& v, const Regex& labels, Shape shape, bool digit_groups, std::vector<Span>& out) {
  for (const Span& l : labels.find_all(v)) {
    const std::size_t q = value_start(v, l.end);
    if (q >= v.size() || line_end(v[q])) continue;
    if (const std::optional<Span> s = judge(v, natural_run(v, q, digit_groups), shape)) out.push_back(*s);
  }
}

// The cells of one line of a table written as text: split at tabs, else at "|", else at commas.
struct Cells {
  char32_t separator = 0;
  std::vector<Span> cells;  // stripped of blanks and quotes
};
Cells cells_of(const std::u32string& v, Span line) {
  Cells out;
  const std::u32string_view s = std::u32string_view(v).substr(line.begin, line.size());
  if (s.find(U'\t') != std::u32string_view::npos) out.separator = U'\t';
  else if (s.find(U'|') != std::u32string_view::npos) out.separator = U'|';  // a Markdown table
  else if (s.find(U',') != std::u32string_view::npos) out.separator = U',';
  else return out;
  // A cell that opens with a quote runs to its closing quote ("" is a quote inside it): a
  // separator in it ("CHEN, MEI-LING") does not start a new column.
  std::size_t from = line.begin;
  bool quoted = false;
  for (std::size_t i = line.begin; i <= line.end; ++i) {
    if (i < line.end && v[i] == U'"') {
      std::size_t lead = from;
      while (lead < i && blank(v[lead])) ++lead;
      if (lead == i) quoted = true;
      else if (quoted && i + 1 < line.end && v[i + 1] == U'"') ++i;
      else quoted = false;
      continue;
    }
    if (i < line.end && (quoted || v[i] != out.separator)) continue;
    // (A row read over several lines has line ends inside it: at a cell's edge they go too.)
    const auto edge = [&](char32_t ch) { return blank(ch) || ch == U'"' || line_end(ch); };
    std::size_t b = from, e = i;
    while (b < e && edge(v[b])) ++b;
    while (e > b && edge(v[e - 1])) --e;
    out.cells.push_back({b, e});
    from = i + 1;
    quoted = false;
  }
  return out;
}

std::vector<Span> lines_of(const std::u32string& v) {
  std::vector<Span> out;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= v.size(); ++i)
    if (i == v.size() || line_end(v[i])) {
      out.push_back({from, i});
      from = i + 1;
    }
  return out;
}

// True when what follows a label in a header cell, [at, end) of `v`, keeps the cell a
// header: nothing, or a note in brackets or a colon with no digit after it. A digit
// makes the cell a value (電話(02)2345-, 手機:0912…), not the head of a column.
bool header_rest(const std::u32string& v, std::size_t at, std::size_t end) {
  if (at == end) return true;
  if (v[at] != U'(' && v[at] != U':') return false;
  return std::none_of(v.begin() + static_cast<std::ptrdiff_t>(at), v.begin() + static_cast<std::ptrdiff_t>(end),
                      [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

// The most lines after the first that one wrapped table row is read over.
constexpr std::size_t MAX_ROW_LINES = 3;

// The values in the columns of a table (tab- or comma-separated lines) whose header
// cell is one of the labels: the label is the column's, not the value's line's.
void under_headers(const std::u32string& v, const Regex& labels, Shape shape, std::vector<Span>& out,
                   std::optional<Span> (*date)(const std::u32string&, Span) = nullptr) {
  const std::vector<Span> lines = lines_of(v);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Cells head = cells_of(v, lines[i]);
    if (head.cells.size() < 2) continue;
    std::vector<std::size_t> columns;
    for (std::size_t c = 0; c < head.cells.size(); ++c) {
      const Span cell = head.cells[c];
      const std::optional<Span> m = labels.match_at(v, cell.begin, cell.size() + 1);
      if (!m || m->begin != cell.begin) continue;
      if (header_rest(v, m->end, cell.end)) columns.push_back(c);
    }
    if (columns.empty()) continue;
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      Cells row = cells_of(v, lines[j]);
      if (row.separator != head.separator) {
        // The end of a wrapped row's last cell (the row broke after its last separator)
        // stands on lines of its own; the table goes on below them.
        std::size_t next = j;
        while (next < lines.size() && next - j < MAX_ROW_LINES && lines[next].size() > 0 &&
               cells_of(v, lines[next]).separator != head.separator)
          ++next;
        if (next == j || next >= lines.size() || lines[next].size() == 0) break;
        const Cells after = cells_of(v, lines[next]);
        if (after.separator != head.separator || after.cells.size() > head.cells.size()) break;
        j = next;
        row = after;
      }
      // A row with fewer cells than the header that the next lines complete to exactly
      // its number is one row wrapped over lines (a long comma-separated row typeset in a
      // document or a PDF): its cells after the wrap stay under their own headers.
      for (std::size_t more = 1; row.cells.size() < head.cells.size() && more <= MAX_ROW_LINES && j + more < lines.size();
           ++more) {
        Cells joined = cells_of(v, {lines[j].begin, lines[j + more].end});
        if (joined.cells.size() > head.cells.size()) break;
        if (joined.cells.size() == head.cells.size()) {
          row = std::move(joined);
          j += more;
        }
      }
      for (std::size_t c : columns) {
        if (c >= row.cells.size() || row.cells[c].size() == 0) continue;
        const Span cell = row.cells[c];
        std::optional<Span> s = date != nullptr ? date(v, cell) : judge(v, natural_run(v, cell.begin, true), shape);
        if (s && s->end <= cell.end) out.push_back(*s);
      }
    }
  }
}

// The spans (in the view) as spans of the original text, sorted, without overlaps (the
// longer wins).
std::vector<Span> to_original(const NormalText& view, std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin != b.begin ? a.begin < b.begin : a.size() > b.size(); });
  std::vector<Span> out;
  std::size_t last_end = 0;
  for (const Span& s : spans) {
    if (s.size() == 0 || (!out.empty() && s.begin < last_end)) continue;
    last_end = s.end;
    out.push_back(view.original(s));
  }
  return out;
}

std::vector<Span> labelled(std::u32string_view text, Category c, Shape shape, bool digit_groups) {
  const NormalText view(text, LineBreaks::keep);
  const std::u32string& v = view.text();
  const Regex& labels = label_regex(c);
  std::vector<Span> found;
  after_labels(v, labels, shape, digit_groups, found);
  under_headers(v, labels, shape, found);
  return to_original(view, std::move(found));
}

// ---- dates ----

constexpr std::u32string_view CN_DIGITS = U"〇一二三四五六七八九";

int cn_digit(char32_t c) {
  if (c == U'零' || c == U'○' || c == U'〇' || c == U'O') return 0;
  const std::size_t at = CN_DIGITS.find(c);
  return at == std::u32string_view::npos ? -1 : static_cast<int>(at);
}

// A number in Chinese numerals: "八十五", "十二", "廿三", "一百零五", or digit by digit
// ("一九九六", "八五"); -1 when it is none.
int cn_number(std::u32string_view s) {
  if (s.empty()) return -1;
  if (s.find_first_of(U"十百廿卅") == std::u32string_view::npos) {
    int n = 0;
    for (char32_t c : s) {
      const int d = cn_digit(c);
      if (d < 0) return -1;
      n = n * 10 + d;
    }
    return n;
  }
  int total = 0, current = 0;
  for (char32_t c : s) {
    if (c == U'百') {
      total += (current == 0 ? 1 : current) * 100;
      current = 0;
    } else if (c == U'十') {
      total += (current == 0 ? 1 : current) * 10;
      current = 0;
    } else if (c == U'廿') {
      total += 20;
    } else if (c == U'卅') {
      total += 30;
    } else {
      const int d = cn_digit(c);
      if (d < 0) return -1;
      current = d;
    }
  }
  return total + current;
}

struct Date {
  int year = 0;  // 西元
  int month = 0;
  int day = 0;   // 0: a year and month only
};

// The date a matched text gives, or nothing when it is no valid date of birth.
std::optional<Date> parse_date(std::u32string_view s) {
  bool western = s.find(U"西元") != std::u32string_view::npos;
  std::vector<std::u32string> parts;
  std::u32string cur;
  const auto flush = [&] {
    if (!cur.empty()) parts.push_back(cur);
    cur.clear();
  };
  for (char32_t c : s) {
    const char32_t f = fold_char(c);
    if (digit(f) || cn_digit(f) >= 0 || f == U'十' || f == U'百' || f == U'廿' || f == U'卅') cur += f;
    else flush();
  }
  flush();
  if (parts.size() == 1 && (parts[0].size() == 8 || parts[0].size() == 7) &&
      std::all_of(parts[0].begin(), parts[0].end(), digit)) {
    const std::u32string p = parts[0];
    const std::size_t y = p.size() - 4;
    parts = {p.substr(0, y), p.substr(y, 2), p.substr(y + 2, 2)};
  }
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  std::array<int, 3> n = {0, 0, 0};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::u32string& p = parts[i];
    if (std::all_of(p.begin(), p.end(), digit)) {
      if (p.size() > 4) return std::nullopt;
      n[i] = 0;
      for (char32_t c : p) n[i] = n[i] * 10 + static_cast<int>(c - U'0');
    } else {
      n[i] = cn_number(p);
      if (n[i] < 0) return std::nullopt;
    }
  }
  Date d{n[0], n[1], n[2]};
  // A year of four digits is 西元 (1996, 一九九六); 一百零五 is a 民國 year read aloud.
  if (parts[0].size() == 4 && parts[0].find_first_of(U"十百廿卅") == std::u32string::npos) western = true;
  // Two numbers are a year and a month only where 年 says so.
  if (parts.size() == 2 && s.find(U'年') == std::u32string_view::npos) return std::nullopt;
  if (!western) {
    if (d.year < 1 || d.year > 130) return std::nullopt;
    d.year += 1911;
  }
  if (d.year < 1900 || d.year > 2100 || d.month < 1 || d.month > 12) return std::nullopt;
  if (parts.size() == 3 && (d.day < 1 || d.day > 31)) return std::nullopt;
  return d;
}

#define YEAR_PREFIX U"(?:(?:民國|西元|民)[ \\t]*)?"
#define CN_NUM U"[〇○零一二三四五六七八九十百]"
// A date in any written form, from its first character (the view reads ASCII digits).
const Regex& date_regex() {
  static const Regex r(YEAR_PREFIX U"(?:"
                       U"(?<![0-9])[0-9]{2,4}[ \\t]*年[ \\t]*[0-9]{1,2}[ \\t]*月(?:[ \\t]*[0-9]{1,2}(?![0-9])(?:[ \\t]*[日號])?)?"
                       U"|(?<![0-9])[0-9]{2,4}([/.-])[0-9]{1,2}\\1[0-9]{1,2}(?![0-9]|[/.-][0-9])"
                       U"|" CN_NUM U"{1,5}年[一二三四五六七八九十]{1,3}月(?:[一二三四五六七八九十廿卅]{1,3}[日號]?)?"
                       U")");
  return r;
}
// After a birth label only: the date in eight digits (19960302) or as 民國 in seven (0850302).
const Regex& compact_date_regex() {
  static const Regex r(U"(?<![0-9])(?:[0-9]{8}|[0-9]{7})(?![0-9])");
  return r;
}
#undef YEAR_PREFIX
#undef CN_NUM

// The date that starts at `q` in the view, if it is a valid one.
std::optional<Span> date_at(const std::u32string& v, std::size_t q) {
  std::optional<Span> m = date_regex().match_at(v, q, 40);
  if (!m) m = compact_date_regex().match_at(v, q, 12);
  if (!m || !parse_date(std::u32string_view(v).substr(m->begin, m->size()))) return std::nullopt;
  return m;
}

std::optional<Span> date_in_cell(const std::u32string& v, Span cell) {
  std::optional<Span> m = date_at(v, cell.begin);
  if (m && m->end <= cell.end) return m;
  return std::nullopt;
}

// "生" after a date makes it a birth date, unless it begins another word (生活, 生產 …).
bool birth_mark_after(const std::u32string& v, std::size_t e) {
  while (e < v.size() && blank(v[e])) ++e;
  if (v.compare(e, 2, U"出生") == 0 || v.compare(e, 2, U"誕生") == 0) return true;
  if (e >= v.size() || v[e] != U'生') return false;
  static constexpr std::u32string_view NOT_BIRTH = U"活效產成意命病氣長涯態理肖日育還存";
  return e + 1 >= v.size() || NOT_BIRTH.find(v[e + 1]) == std::u32string_view::npos;
}

bool birth_mark_before(const std::u32string& v, std::size_t b) {
  while (b > 0 && blank(v[b - 1])) --b;
  for (std::u32string_view w : {U"出生於", U"出生在", U"誕生於", U"生於"})
    if (b >= w.size() && std::u32string_view(v).substr(b - w.size(), w.size()) == w) return true;
  return false;
}

// Spellings of a number: as is, and padded to two digits.
std::vector<std::u32string> padded(int n) {
  std::u32string plain;
  for (char c : std::to_string(n)) plain += static_cast<char32_t>(c);
  if (n < 10) return {plain, U"0" + plain};
  return {plain};
}

std::u32string cn_spelled(int n) {
  // 1..130 as read aloud: 八十五, 十二, 一百零五.
  std::u32string out;
  if (n >= 100) {
    out += CN_DIGITS[static_cast<std::size_t>(n / 100)];
    out += U'百';
    n %= 100;
    if (n == 0) return out;
    if (n < 10) {
      out += U'零';
      out += CN_DIGITS[static_cast<std::size_t>(n)];
      return out;
    }
    out += CN_DIGITS[static_cast<std::size_t>(n / 10)];
    out += U'十';
    if (n % 10) out += CN_DIGITS[static_cast<std::size_t>(n % 10)];
    return out;
  }
  if (n >= 10) {
    if (n >= 20) out += CN_DIGITS[static_cast<std::size_t>(n / 10)];
    out += U'十';
    if (n % 10) out += CN_DIGITS[static_cast<std::size_t>(n % 10)];
    return out;
  }
  out += CN_DIGITS[static_cast<std::size_t>(n)];
  return out;
}

std::u32string digits_spelled(int n) {
  std::u32string out;
  for (char c : std::to_string(n)) out += CN_DIGITS[static_cast<std::size_t>(c - '0')];
  return out;
}

bool has_separator(std::u32string_view s) {
  return std::any_of(s.begin(), s.end(), [](char32_t c) { return c == U'-' || c == U' ' || c == U'－' || c == U'　'; });
}

}  // namespace

std::vector<Span> find_birth_dates(std::u32string_view text) {
  const NormalText view(text, LineBreaks::keep);
  const std::u32string& v = view.text();
  const Regex& labels = label_regex(Category::birth_date);
  std::vector<Span> found;
  for (const Span& l : labels.find_all(v)) {
    const std::size_t q = value_start(v, l.end);
    if (const std::optional<Span> d = date_at(v, q)) found.push_back(*d);
  }
  for (const Span& m : date_regex().find_all(v)) {
    const std::u32string_view s = std::u32string_view(v).substr(m.begin, m.size());
    if ((birth_mark_after(v, m.end) || birth_mark_before(v, m.begin)) && parse_date(s)) found.push_back(m);
  }
  under_headers(v, labels, Shape::code, found, date_in_cell);
  return to_original(view, std::move(found));
}

std::vector<Span> find_medical_records(std::u32string_view text) {
  return labelled(text, Category::medical_record, Shape::code, false);
}
std::vector<Span> find_health_cards(std::u32string_view text) {
  return labelled(text, Category::health_card, Shape::code, true);
}
std::vector<Span> find_passports(std::u32string_view text) {
  return labelled(text, Category::passport, Shape::passport, false);
}
std::vector<Span> find_bank_accounts(std::u32string_view text) {
  const NormalText view(text, LineBreaks::keep);
  const std::u32string& v = view.text();
  const Regex& labels = label_regex(Category::bank_account);
  std::vector<Span> found;
  after_labels(v, labels, Shape::digits, true, found);
  under_headers(v, labels, Shape::digits, found);
  // After a bank's name (and its branch), a number of eight digits or more that is not an amount.
  static const Regex bank(
      U"\\p{Han}{0,8}?(?:銀行|郵局|郵政|農會|漁會|信用合作社|商銀|中國信託|中信)(?:\\p{Han}{1,6}?(?:分行|分社|分局|支局|分公司))?");
  for (const Span& b : bank.find_all(v)) {
    std::size_t q = value_start(v, b.end);
    if (v.compare(q, 2, U"帳號") == 0 || v.compare(q, 2, U"帳戶") == 0) continue;  // the label's own hit
    const std::optional<Span> s = judge(v, natural_run(v, q, true), Shape::digits);
    if (!s) continue;
    std::size_t digits = 0;
    for (std::size_t i = s->begin; i < s->end; ++i) digits += digit(v[i]) ? 1 : 0;
    std::size_t after = s->end;
    while (after < v.size() && blank(v[after])) ++after;
    if (digits < 8 || (after < v.size() && (v[after] == U'元' || v[after] == U'塊' || v[after] == U'萬'))) continue;
    found.push_back(*s);
  }
  return to_original(view, std::move(found));
}

std::vector<Span> find_case_numbers(std::u32string_view text) {
  // "案號" stands inside other words (檔案號碼, 提案號): only as itself or after 個.
  const NormalText view(text, LineBreaks::keep);
  const std::u32string& v = view.text();
  const Regex& labels = label_regex(Category::case_number);
  std::vector<Span> found, kept;
  after_labels(v, labels, Shape::code, false, found);
  under_headers(v, labels, Shape::code, found);
  static const Regex other_words(U"(?:檔|提|方|草|答|專|備|法|結|本|翻|個)案號");
  std::vector<Span> shadowed = other_words.find_all(v);
  for (const Span& s : found) {
    // A value right after "檔案號：" belongs to another kind of number.
    bool after_other = false;
    for (const Span& o : shadowed)
      if (v[o.begin] != U'個' && o.end <= s.begin && value_start(v, o.end) == s.begin) after_other = true;
    if (!after_other) kept.push_back(s);
  }
  return to_original(view, std::move(kept));
}

std::vector<Span> find_plates(std::u32string_view text) {
  const NormalText view(text, LineBreaks::keep);
  const std::u32string& v = view.text();
  const Regex& labels = label_regex(Category::plate);
  std::vector<Span> found;
  after_labels(v, labels, Shape::plate, false, found);
  under_headers(v, labels, Shape::plate, found);
  // The four forms of a plate, beside a word for a vehicle on the same line.
  static const Regex plate(
      U"(?<![A-Za-z0-9-])(?:[A-Z]{3}-[0-9]{4}|[0-9]{4}-[A-Z]{2}|[A-Z]{2}-[0-9]{4}|[0-9]{3}-[A-Z]{3}|[A-Z]{2}-[0-9]{3}|[0-9]{3}-[A-Z]{2})"
      U"(?![A-Za-z0-9]|-[A-Za-z0-9])");
  static const Regex vehicle(U"機車|汽車|轎車|貨車|卡車|車輛|車子|摩托車|休旅車|計程車|電動車|騎乘|騎車|開車|駕駛|駕車|停車|車禍");
  for (const Span& m : plate.find_all(v)) {
    std::size_t line_begin = m.begin, line_stop = m.end;
    while (line_begin > 0 && !line_end(v[line_begin - 1])) --line_begin;
    while (line_stop < v.size() && !line_end(v[line_stop])) ++line_stop;
    const std::size_t from = std::max(line_begin, m.begin > 12 ? m.begin - 12 : 0);
    const std::size_t to = std::min(line_stop, m.end + 8);
    const std::u32string_view around = std::u32string_view(v).substr(from, to - from);
    if (vehicle.search(around)) found.push_back(m);
  }
  return to_original(view, std::move(found));
}

std::vector<Span> labelled_numbers(std::u32string_view text, Category c) { return labelled(text, c, Shape::digits, true); }

std::optional<Category> column_category(std::u32string_view header, const std::set<Category>& on) {
  const NormalText view(header, LineBreaks::keep);
  std::u32string v = view.text();
  std::size_t b = 0, e = v.size();
  while (b < e && (blank(v[b]) || v[b] == U'"')) ++b;
  while (e > b && (blank(v[e - 1]) || v[e - 1] == U'"')) --e;
  v = v.substr(b, e - b);
  if (v.empty()) return std::nullopt;
  for (const CategoryRow& row : category_table()) {
    if (row.labels.empty() || !on.contains(row.id)) continue;
    if (row.recogniser != Recogniser::patterns && row.recogniser != Recogniser::identifiers) continue;
    const Regex& labels = label_regex(row.id);
    const std::optional<Span> m = labels.match_at(v, 0, v.size() + 1);
    if (m && m->begin == 0 && header_rest(v, m->end, v.size())) return row.id;
  }
  return std::nullopt;
}

std::vector<IdentifierHit> find_identifiers(std::u32string_view text, const std::set<Category>& on) {
  std::vector<IdentifierHit> all;
  for (const CategoryRow& row : category_table()) {
    if (row.recogniser != Recogniser::identifiers || row.find == nullptr || !on.contains(row.id)) continue;
    for (const Span& s : row.find(text)) all.push_back({s, row.id});
  }
  std::stable_sort(all.begin(), all.end(), [](const IdentifierHit& a, const IdentifierHit& b) {
    return a.span.begin != b.span.begin ? a.span.begin < b.span.begin : a.span.size() > b.span.size();
  });
  std::vector<IdentifierHit> out;
  for (const IdentifierHit& h : all) {
    if (!out.empty() && h.span.begin < out.back().span.end) continue;
    out.push_back(h);
  }
  return out;
}

std::vector<std::u32string> date_spellings(std::u32string_view date) {
  const std::optional<Date> d = parse_date(date);
  if (!d) return {};
  std::vector<std::u32string> out;
  const auto add = [&](std::u32string s) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  };
  const int roc = d->year - 1911;
  std::vector<std::vector<std::u32string>> years = {padded(d->year)};
  if (roc > 0) years.push_back(padded(roc));
  for (const auto& ys : years)
    for (const std::u32string& y : ys)
      for (const std::u32string& m : padded(d->month)) {
        if (d->day == 0) {
          add(y + U"年" + m + U"月");
          continue;
        }
        for (const std::u32string& dd : padded(d->day)) {
          add(y + U"年" + m + U"月" + dd + U"日");
          for (char32_t sep : {U'/', U'-', U'.'}) add(y + sep + m + sep + dd);
        }
      }
  if (d->day > 0) {
    const std::u32string tail = cn_spelled(d->month) + U"月" + cn_spelled(d->day) + U"日";
    if (roc > 0) add(cn_spelled(roc) + U"年" + tail);
    add(digits_spelled(d->year) + U"年" + tail);
    std::u32string compact;
    for (char c : std::to_string(d->year * 10000 + d->month * 100 + d->day)) compact += static_cast<char32_t>(c);
    add(compact);
  }
  return out;
}

std::vector<ReplacementPair> identifier_pairs(std::u32string_view text, const std::set<Category>& on) {
  std::vector<ReplacementPair> out;
  std::set<std::u32string, std::less<>> seen;
  for (const IdentifierHit& h : find_identifiers(text, on)) {
    std::u32string value(text.substr(h.span.begin, h.span.size()));
    if (seen.insert(value).second) out.emplace_back(std::move(value), h.category);
  }
  return out;
}

std::vector<std::u32string> other_spellings(std::u32string_view value, Category c) {
  if (row_of(c).recogniser != Recogniser::identifiers) return {};
  if (c == Category::birth_date) {
    std::vector<std::u32string> out = date_spellings(value);
    std::erase(out, std::u32string(value));
    return out;
  }
  if (!has_separator(value)) return {};
  std::u32string compact;
  for (char32_t ch : value)
    if (const char32_t f = fold_char(ch); f != 0 && f != U'-' && !is_space(f)) compact += ch;
  if (compact.size() < 6) return {};
  return {compact};
}

}  // namespace deid
