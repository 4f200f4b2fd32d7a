// The content-stream rewrite that keeps redaction from moving text. MuPDF 1.21's
// redaction drops a text object whose glyphs are all removed but keeps its pending "Td"
// offset and adds it to the next text object's "Td". Writers such as LibreOffice open
// every text object with an absolute-looking "x y Td" (the text matrix is the identity
// after BT), so the text after a redacted ID or phone number jumped, often off the page.
// Written as "1 0 0 1 x y Tm" the start is absolute and nothing carries over.
//
// The same scanner finds the marked-content property lists written inline before BDC,
// whose alternate texts (ActualText) the handler reads and removes.
//
// The scanner reads just enough content-stream syntax to find operators and their
// operands (strings, hex strings, names, arrays, dictionaries, comments, inline images)
// and copies every byte it does not rewrite.
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/pdf_pages.h"

namespace deid::pdf {

namespace {

bool is_white(char ch) { return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t' || ch == '\f' || ch == '\0'; }
bool is_delim(char ch) {
  return ch == '(' || ch == ')' || ch == '<' || ch == '>' || ch == '[' || ch == ']' || ch == '{' || ch == '}' ||
         ch == '/' || ch == '%';
}

struct Token {
  enum Kind { number, dictionary, other } kind;
  std::size_t begin, end;
};

bool is_number(std::string_view t) {
  if (t.empty()) return false;
  std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  bool digit = false, dot = false;
  for (; i < t.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(t[i]))) digit = true;
    else if (t[i] == '.' && !dot) dot = true;
    else return false;
  }
  return digit;
}

// The number `t` negated, as content-stream text.
std::string negated(std::string_view t) {
  if (!t.empty() && t[0] == '-') return std::string(t.substr(1));
  if (!t.empty() && t[0] == '+') return "-" + std::string(t.substr(1));
  return "-" + std::string(t);
}

}  // namespace

namespace {

// Calls `op(word, operands, end)` for every operator of the content `s` (outside arrays
// and dictionaries), with its operands and the offset just after it; inline image data
// is skipped. False when `s` cannot be read as content-stream syntax.
template <class Op>
bool for_each_operator(std::string_view s, Op&& op) {
  std::vector<Token> operands;
  int nesting = 0;            // open arrays and dictionaries
  std::size_t dict_begin = 0;  // where the outermost open dictionary starts
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const char ch = s[i];
    if (is_white(ch)) {
      ++i;
    } else if (ch == '%') {
      while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
    } else if (ch == '(') {
      const std::size_t b = i++;
      int depth = 1;
      while (i < n && depth > 0) {
        if (s[i] == '\\') i += 2;
        else {
          if (s[i] == '(') ++depth;
          else if (s[i] == ')') --depth;
          ++i;
        }
      }
      if (depth > 0) return false;
      if (nesting == 0) operands.push_back({Token::other, b, i});
    } else if (ch == '<' && i + 1 < n && s[i + 1] == '<') {
      if (nesting == 0) dict_begin = i;
      i += 2;
      ++nesting;
    } else if (ch == '>' && i + 1 < n && s[i + 1] == '>') {
      i += 2;
      if (--nesting < 0) return false;
      if (nesting == 0) operands.push_back({Token::dictionary, dict_begin, i});
    } else if (ch == '<') {
      const std::size_t b = i;
      while (i < n && s[i] != '>') ++i;
      if (i >= n) return false;
      ++i;
      if (nesting == 0) operands.push_back({Token::other, b, i});
    } else if (ch == '[' || ch == '{') {
      if (nesting == 0) dict_begin = i;
      ++i;
      ++nesting;
    } else if (ch == ']' || ch == '}') {
      ++i;
      if (--nesting < 0) return false;
      if (nesting == 0) operands.push_back({Token::other, dict_begin, i});
    } else if (ch == ')' || ch == '>') {
      return false;  // unbalanced
    } else {
      const std::size_t b = i;
      if (ch == '/') ++i;
      while (i < n && !is_white(s[i]) && !is_delim(s[i])) ++i;
      if (i == b) return false;
      const std::string_view word = s.substr(b, i - b);
      if (nesting > 0) continue;
      if (ch == '/') {
        operands.push_back({Token::other, b, i});
      } else if (is_number(word)) {
        operands.push_back({Token::number, b, i});
      } else if (word == "true" || word == "false" || word == "null") {
        operands.push_back({Token::other, b, i});
      } else {
        op(word, operands, i);
        if (word == "ID") {
          // Inline image data: binary up to "EI" standing alone.
          ++i;  // the single white-space byte after ID
          while (i + 1 < n && !(s[i] == 'E' && s[i + 1] == 'I' && is_white(s[i - 1]) && (i + 2 >= n || is_white(s[i + 2]))))
            ++i;
          if (i + 1 >= n) return false;
          i += 2;
        }
        operands.clear();
      }
    }
  }
  return nesting == 0;
}

}  // namespace

std::string absolute_text_starts(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 64);
  std::size_t copied = 0;  // bytes of `s` before this are in `out`
  bool fresh = false;      // inside BT with the text matrix still the identity
  const bool readable = for_each_operator(s, [&](std::string_view word, const std::vector<Token>& operands, std::size_t end) {
    if (word == "BT") {
      fresh = true;
    } else if (word == "ET") {
      fresh = false;
    } else if ((word == "Td" || word == "TD") && fresh && operands.size() >= 2 &&
               operands[operands.size() - 2].kind == Token::number && operands.back().kind == Token::number) {
      const Token& tx = operands[operands.size() - 2];
      const Token& ty = operands.back();
      const std::string_view x = s.substr(tx.begin, tx.end - tx.begin);
      const std::string_view y = s.substr(ty.begin, ty.end - ty.begin);
      out.append(s.substr(copied, tx.begin - copied));
      if (word == "TD") out.append(negated(y)).append(" TL ");
      out.append("1 0 0 1 ").append(x).append(" ").append(y).append(" Tm");
      copied = end;
      fresh = false;
    } else if (word == "Td" || word == "TD" || word == "Tm" || word == "T*" || word == "'" || word == "\"") {
      fresh = false;
    }
  });
  if (!readable) return std::string(s);
  out.append(s.substr(copied));
  return out;
}

std::optional<std::vector<std::pair<std::size_t, std::size_t>>> inline_marked_properties(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  const bool readable = for_each_operator(s, [&](std::string_view word, const std::vector<Token>& operands, std::size_t) {
    if (word == "BDC" && !operands.empty() && operands.back().kind == Token::dictionary)
      ranges.emplace_back(operands.back().begin, operands.back().end);
  });
  if (!readable) return std::nullopt;
  return ranges;
}

}  // namespace deid::pdf
