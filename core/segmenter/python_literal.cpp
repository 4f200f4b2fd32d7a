// The Python literal reader of python_literal.h. It works on the file's bytes with an
// index rather than a token stream: jieba's largest table is a few megabytes of one
// literal, and the loaders pull it item by item straight into the model's arrays.
#include "core/segmenter/python_literal.h"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <utility>

#include "core/segmenter/data_file.h"

namespace deid::jieba::detail {

// Scans for a 'P' at the start of the text or just after a newline, then needs '=' after optional
// blanks and comments; for "PROB = 1" the 'R' rejects it and the search goes on from the next
// byte.
LiteralReader::LiteralReader(std::string text) : s_(std::move(text)) {
  std::size_t at = 0;
  for (;;) {
    at = s_.find('P', at);
    if (at == std::string::npos) fail("model file has no 'P ='");
    if (at == 0 || s_[at - 1] == '\n') {
      i_ = at + 1;
      skip();
      if (i_ < s_.size() && s_[i_] == '=') {
        ++i_;
        return;
      }
    }
    ++at;
  }
}

bool LiteralReader::accept(char c) {
  skip();
  if (i_ < s_.size() && s_[i_] == c) {
    ++i_;
    return true;
  }
  return false;
}

void LiteralReader::expect(char c) {
  if (!accept(c)) fail(std::string("model file: expected '") + c + "'");
}

bool LiteralReader::more(char close) {
  // A comma followed at once by `close` is a trailing comma: the close is consumed and the item
  // loop ends.
  if (accept(',')) return !accept(close);
  expect(close);
  return false;
}

std::u32string LiteralReader::str() {
  skip();
  if (i_ >= s_.size() || (s_[i_] != '\'' && s_[i_] != '"')) fail("model file: expected a string");
  const char q = s_[i_++];
  std::u32string out;
  while (i_ < s_.size() && s_[i_] != q) {
    if (s_[i_] != '\\') {
      out.push_back(next_utf8(s_, i_));
      continue;
    }
    // A backslash as the last byte leaves the loop with i_ at the end, so the unterminated-string
    // check below throws.
    if (++i_ >= s_.size()) break;
    const char e = s_[i_++];
    // The count of hex digits the escape takes, e.g. "\x41" reads two digits, giving 0x41.
    int hex = e == 'u' ? 4 : e == 'U' ? 8 : e == 'x' ? 2 : 0;
    if (hex) {
      if (i_ + hex > s_.size()) fail("model file: bad escape");
      std::uint32_t cp = 0;
      auto [end, ec] = std::from_chars(s_.data() + i_, s_.data() + i_ + hex, cp, 16);
      if (ec != std::errc() || end != s_.data() + i_ + hex) fail("model file: bad escape");
      out.push_back(static_cast<char32_t>(cp));
      i_ += hex;
    } else {
      switch (e) {
        case 'n': out.push_back(U'\n'); break;
        case 't': out.push_back(U'\t'); break;
        case 'r': out.push_back(U'\r'); break;
        case '0': out.push_back(U'\0'); break;
        default: out.push_back(static_cast<unsigned char>(e)); break;
      }
    }
  }
  if (i_ >= s_.size()) fail("model file: unterminated string");
  ++i_;
  return out;
}

char32_t LiteralReader::single_char() {
  const std::u32string s = str();
  if (s.size() != 1) fail("model file: expected one character");
  return s[0];
}

double LiteralReader::num() {
  skip();
  const char* b = s_.data() + i_;
  const char* e = s_.data() + s_.size();
  double v = 0;
  auto [end, ec] = std::from_chars(b, e, v);
  // Fails when no number starts at i_; from_chars takes a leading '-' and exponents such as
  // "-3.14e100", but no '+'.
  if (ec != std::errc()) fail("model file: expected a number");
  // Moves past exactly the bytes from_chars parsed.
  i_ += static_cast<std::size_t>(end - b);
  return v;
}

void LiteralReader::end() {
  skip();
  if (i_ != s_.size()) fail("model file: trailing text");
}

void LiteralReader::skip() {
  while (i_ < s_.size()) {
    const char c = s_[i_];
    // Only these four bytes count as white space; a '#' skips to the end of its line.
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      ++i_;
    } else if (c == '#') {
      while (i_ < s_.size() && s_[i_] != '\n') ++i_;
    } else {
      break;
    }
  }
}

}  // namespace deid::jieba::detail
