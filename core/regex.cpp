#define PCRE2_CODE_UNIT_WIDTH 32
#include "core/regex.h"

#include <pcre2.h>

#include <memory>

#include "base/error.h"
#include "base/text.h"

namespace deid {

namespace {

// The code points of Unicode's White_Space property, as a class body.
constexpr std::u32string_view SPACE_BODY =
    U"\\x{9}-\\x{d}\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}";

struct MatchData {
  pcre2_match_data_32* data = pcre2_match_data_create_32(32, nullptr);
  ~MatchData() { pcre2_match_data_free_32(data); }
};

pcre2_match_data_32* thread_match_data() {
  thread_local MatchData md;
  return md.data;
}

}  // namespace

std::u32string expand_space_class(std::u32string_view p) {
  std::u32string out;
  bool in_class = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char32_t c = p[i];
    if (c == U'\\' && i + 1 < p.size()) {
      if (p[i + 1] == U's') {
        if (in_class) {
          out += SPACE_BODY;
        } else {
          out += U'[';
          out += SPACE_BODY;
          out += U']';
        }
      } else {
        out += c;
        out += p[i + 1];
      }
      ++i;
      continue;
    }
    if (c == U'[' && !in_class) {
      in_class = true;
      out += c;
      // A ']' right after '[' or '[^' is a literal member.
      if (i + 1 < p.size() && p[i + 1] == U'^') out += p[++i];
      if (i + 1 < p.size() && p[i + 1] == U']') out += p[++i];
      continue;
    }
    if (c == U']' && in_class) in_class = false;
    out += c;
  }
  return out;
}

Regex::Regex(std::u32string_view pattern) {
  const std::u32string expanded = expand_space_class(pattern);
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code_32* code = pcre2_compile_32(reinterpret_cast<PCRE2_SPTR32>(expanded.data()), expanded.size(),
                                         PCRE2_UTF | PCRE2_UCP, &err, &offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR32 msg[256];
    pcre2_get_error_message_32(err, msg, 256);
    std::u32string m;
    for (const PCRE2_UCHAR32* c = msg; *c; ++c) m.push_back(static_cast<char32_t>(*c));
    throw Error("pattern error: " + to_utf8(m) + " in " + to_utf8(pattern));
  }
  pcre2_jit_compile_32(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is unavailable
  code_ = code;
}

Regex::~Regex() { pcre2_code_free_32(static_cast<pcre2_code_32*>(code_)); }

Regex::Regex(Regex&& other) noexcept : code_(other.code_) { other.code_ = nullptr; }

std::vector<Span> Regex::find_all(std::u32string_view text, int group) const {
  std::vector<Span> out;
  auto* code = static_cast<pcre2_code_32*>(code_);
  pcre2_match_data_32* md = thread_match_data();
  const auto* subject = reinterpret_cast<PCRE2_SPTR32>(text.data());
  std::size_t start = 0;
  uint32_t options = 0;  // the subject is checked for valid UTF-32 once, on the first call
  while (start <= text.size()) {
    const int rc = pcre2_match_32(code, subject, text.size(), start, options, md, nullptr);
    options = PCRE2_NO_UTF_CHECK;
    if (rc < 0) break;  // no match (or a resource limit: treated as no further match)
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_32(md);
    const std::size_t b = ov[0], e = ov[1];
    if (group == 0) {
      out.push_back({b, e});
    } else if (rc > group && ov[2 * group] != PCRE2_UNSET) {
      out.push_back({ov[2 * group], ov[2 * group + 1]});
    } else {
      out.push_back({e, e});
    }
    start = e > b ? e : e + 1;
  }
  return out;
}

std::optional<Span> Regex::match_at(std::u32string_view text, std::size_t pos, std::size_t reach) const {
  if (pos > text.size()) return std::nullopt;
  const std::size_t from = pos > 16 ? pos - 16 : 0;
  const std::u32string_view window = text.substr(from, pos - from + reach);
  pcre2_match_data_32* md = thread_match_data();
  const int rc = pcre2_match_32(static_cast<pcre2_code_32*>(code_), reinterpret_cast<PCRE2_SPTR32>(window.data()),
                                window.size(), pos - from, PCRE2_ANCHORED, md, nullptr);
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_32(md);
  return Span{from + ov[0], from + ov[1]};
}

bool Regex::search(std::u32string_view text) const {
  pcre2_match_data_32* md = thread_match_data();
  return pcre2_match_32(static_cast<pcre2_code_32*>(code_), reinterpret_cast<PCRE2_SPTR32>(text.data()), text.size(),
                        0, 0, md, nullptr) >= 0;
}

}  // namespace deid
