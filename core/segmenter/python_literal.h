// A reader for the Python literals in jieba's model files (posseg/prob_*.py and
// char_state_tab.py): the value assigned to P, made of dicts, tuples, quoted strings
// with \u escapes and float numbers. Only that much Python, so the build needs no Python.
#pragma once
#include <cstddef>
#include <string>

namespace deid::jieba::detail {

// The caller walks the literal's structure with accept/expect/more and reads the
// leaves with str/num; every call skips white space and # comments first. Anything
// that does not fit throws std::runtime_error.
class LiteralReader {
 public:
  // Positions the reader just after the first "P =" that starts a line.
  explicit LiteralReader(std::string text);

  // Consumes `c` when it comes next.
  bool accept(char c);
  void expect(char c);
  // After an item of a dict or tuple: true when another item follows. A trailing comma
  // before `close` is allowed, as in Python.
  bool more(char close);

  // A quoted string ('...' or "..."); escapes \uXXXX, \UXXXXXXXX, \xXX, \n, \t, \r and
  // \0; any other escape keeps the byte after the backslash.
  std::u32string str();
  // A string of exactly one character.
  char32_t single_char();
  double num();
  // Nothing but white space and comments may follow the literal.
  void end();

 private:
  void skip();

  std::string s_;
  std::size_t i_ = 0;
};

}  // namespace deid::jieba::detail
