// Moving a formula's A1 references, as a shared formula is copied over its range. A
// workbook stores a shared formula's text once, in its first cell; every other cell of
// the group is read (and, when the group must be split, written) as that text moved by
// its own offset. The scanner only knows enough of the formula grammar to find
// references: quoted text, quoted sheet names and brackets are copied as they are.
#include <cctype>
#include <map>
#include <string>
#include <utility>

#include "formats/xlsx.h"

namespace deid {

namespace {

constexpr long MAX_ROW = 1048576;
constexpr long MAX_COL = 16384;

bool ident_char(unsigned char c) {
  return std::isalnum(c) || c == '_' || c == '.' || c == '$' || c == '\\' || c == '?' || c >= 0x80;
}

// Column letters to a number (A = 1); 0 when not 1 to 3 letters within the sheet.
long column_number(std::string_view letters) {
  if (letters.empty() || letters.size() > 3) return 0;
  long n = 0;
  for (char c : letters) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return 0;
    n = n * 26 + (std::toupper(static_cast<unsigned char>(c)) - 'A' + 1);
  }
  return n <= MAX_COL ? n : 0;
}

std::string column_letters(long n) {
  std::string s;
  for (; n > 0; n = (n - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

// A token split into its parts: "$" flags, column letters, row digits.
struct Ref {
  bool col_abs = false, row_abs = false;
  long col = 0, row = 0;  // 0: part absent
};

// Parses `tok` as a cell (A1), a column (A) or a row (1) reference; false when it is none.
bool parse_ref(std::string_view tok, Ref& r) {
  std::size_t i = 0;
  const bool dollar = !tok.empty() && tok[0] == '$';
  if (dollar) ++i;
  const std::size_t letters = i;
  while (i < tok.size() && std::isalpha(static_cast<unsigned char>(tok[i]))) ++i;
  if (i != letters) {
    r.col_abs = dollar;
    r.col = column_number(tok.substr(letters, i - letters));
    if (r.col == 0) return false;
    if (i < tok.size() && tok[i] == '$') r.row_abs = true, ++i;
  } else {
    r.row_abs = dollar;
  }
  const std::size_t digits = i;
  while (i < tok.size() && std::isdigit(static_cast<unsigned char>(tok[i]))) ++i;
  if (i != tok.size() || i - digits > 7) return false;
  if (i != digits) {
    r.row = std::stol(std::string(tok.substr(digits)));
    if (r.row < 1 || r.row > MAX_ROW) return false;
  } else if (r.row_abs) {
    return false;  // "A$"
  }
  return r.col != 0 || r.row != 0;
}

// The moved reference; empty when it leaves the sheet.
std::string shifted(const Ref& r, long rows, long cols) {
  std::string out;
  if (r.col) {
    const long c = r.col_abs ? r.col : r.col + cols;
    if (c < 1 || c > MAX_COL) return {};
    if (r.col_abs) out += '$';
    out += column_letters(c);
  }
  if (r.row) {
    const long n = r.row_abs ? r.row : r.row + rows;
    if (n < 1 || n > MAX_ROW) return {};
    if (r.row_abs) out += '$';
    out += std::to_string(n);
  }
  return out;
}

}  // namespace

std::string shift_formula(std::string_view f, long rows, long cols) {
  std::string out;
  out.reserve(f.size() + 8);
  std::size_t i = 0;
  const auto copy_quoted = [&](char q) {  // a quoted run, doubled quotes inside
    std::size_t j = i + 1;
    while (j < f.size()) {
      if (f[j] == q) {
        if (j + 1 < f.size() && f[j + 1] == q) {
          j += 2;
          continue;
        }
        ++j;
        break;
      }
      ++j;
    }
    out.append(f.substr(i, j - i));
    i = j;
  };
  while (i < f.size()) {
    const unsigned char c = static_cast<unsigned char>(f[i]);
    if (c == '"' || c == '\'') {
      copy_quoted(static_cast<char>(c));
      continue;
    }
    if (c == '[') {  // structured reference or external book: copied whole
      std::size_t j = i;
      int depth = 0;
      do {
        if (f[j] == '[') ++depth;
        if (f[j] == ']') --depth;
        ++j;
      } while (j < f.size() && depth > 0);
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    if (!ident_char(c)) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A whole token: a name, a function, a number or a reference.
    std::size_t j = i;
    while (j < f.size() && ident_char(static_cast<unsigned char>(f[j]))) ++j;
    const std::string_view tok = f.substr(i, j - i);
    const char next = j < f.size() ? f[j] : '\0';
    Ref r;
    bool is_ref = next != '(' && next != '!' && next != '[' && parse_ref(tok, r);
    // A lone column (A) or row (1) is a reference only as one end of a range A:A / 1:1.
    if (is_ref && (r.col == 0 || r.row == 0)) {
      const bool after_colon = i > 0 && f[i - 1] == ':';
      const bool before_colon = next == ':';
      is_ref = after_colon || before_colon;
    }
    if (is_ref) {
      const std::string moved = shifted(r, rows, cols);
      out += moved.empty() ? "#REF!" : moved;
    } else {
      out.append(tok);
    }
    i = j;
  }
  return out;
}

namespace {

// A character that ends an unquoted sheet name in a formula.
bool ends_name(char c) {
  return std::string_view(" +-*/^&=<>(),;:{}!%\"'[]\t\n\r").find(c) != std::string_view::npos;
}

std::string quoted_sheet(const std::string& name) {
  std::string out = "'";
  for (char c : name) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

}  // namespace

std::string rename_sheets(std::string_view f, const std::map<std::string, std::string>& renamed) {
  if (renamed.empty()) return std::string(f);
  std::string out;
  out.reserve(f.size() + 16);
  std::size_t i = 0;
  bool other_book = false;  // the name that follows a bracketed book number is another book's sheet
  while (i < f.size()) {
    const char c = f[i];
    const bool external = std::exchange(other_book, false);
    if (c == '"') {  // text: copied as it is
      const std::size_t start = i++;
      while (i < f.size()) {
        if (f[i] == '"' && i + 1 < f.size() && f[i + 1] == '"') i += 2;
        else if (f[i++] == '"') break;
      }
      out.append(f.substr(start, i - start));
    } else if (c == '\'') {  // a quoted sheet name
      const std::size_t start = i++;
      std::string name;
      while (i < f.size()) {
        if (f[i] == '\'' && i + 1 < f.size() && f[i + 1] == '\'') name += '\'', i += 2;
        else if (f[i] == '\'') break;
        else name += f[i++];
      }
      const std::size_t end = i < f.size() ? i + 1 : i;
      const auto hit = renamed.find(name);
      if (!external && !name.starts_with('[') && end < f.size() && f[end] == '!' && hit != renamed.end())
        out += quoted_sheet(hit->second);
      else
        out.append(f.substr(start, end - start));
      i = end;
    } else if (c == '[') {  // a structured reference or an external book: copied as it is
      const std::size_t close = f.find(']', i);
      const std::size_t end = close == std::string_view::npos ? f.size() : close + 1;
      out.append(f.substr(i, end - i));
      i = end;
      other_book = true;
    } else if (!ends_name(c)) {  // a name, a function, a reference, or an unquoted sheet name
      std::size_t end = i;
      while (end < f.size() && !ends_name(f[end])) ++end;
      const std::string name(f.substr(i, end - i));
      const auto hit = renamed.find(name);
      if (!external && end < f.size() && f[end] == '!' && hit != renamed.end()) out += quoted_sheet(hit->second);
      else out += name;
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace deid
