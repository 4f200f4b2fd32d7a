// Compiled patterns over code-point text (PCRE2, 32-bit code units, UTF + UCP, JIT).
// A Regex is compiled once and then used from any thread: match data is per thread.
// Machine code is made only once a pattern has read enough text to pay for it: making it
// for the address pattern costs more than reading a short note with the interpreter.
// `\s` means Unicode White_Space everywhere (the same set as is_space in text.h), so
// the patterns and the stripping rules agree on what a blank is.
#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace deid {

struct Span {
  std::size_t begin = 0, end = 0;  // begin <= end, code-point offsets
  std::size_t size() const { return end - begin; }
};

class Regex {
 public:
  // Compiles `pattern`; throws Error when it is not a valid pattern.
  explicit Regex(std::u32string_view pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
  Regex(Regex&& other) noexcept;
  Regex& operator=(Regex&&) = delete;

  // Every match of the whole pattern, left to right, without overlaps. When
  // `group` > 0 each result is the span of that capture group of the match instead
  // (an unset group gives an empty span at the match's end).
  std::vector<Span> find_all(std::u32string_view text, int group = 0) const;
  // The match that starts exactly at `pos`, or nothing. Only a window of the text is
  // read: 16 characters before `pos` (for look-behinds) and `reach` after it, so a call
  // costs the same in a short text and in a long one.
  std::optional<Span> match_at(std::u32string_view text, std::size_t pos, std::size_t reach = 256) const;
  // True when the pattern matches somewhere in text.
  bool search(std::u32string_view text) const;
  // `text` with every match (left to right, no overlaps) replaced by by(matched text).
  template <class F>
  std::u32string replace(std::u32string_view text, F by) const {
    std::u32string out;
    std::size_t last = 0;
    for (const Span& m : find_all(text)) {
      out.append(text.substr(last, m.begin - last));
      out.append(by(text.substr(m.begin, m.size())));
      last = m.end;
    }
    out.append(text.substr(last));
    return out;
  }

 private:
  struct Jit;
  // The code to match `length` more characters with: the machine code once made.
  void* code_for(std::size_t length) const;

  void* code_;  // pcre2_code_32*, interpreted
  std::unique_ptr<Jit> jit_;
};

// `pattern` with `\s` spelled out as the White_Space class (inside and outside brackets).
std::u32string expand_space_class(std::u32string_view pattern);

}  // namespace deid
