#define PCRE2_CODE_UNIT_WIDTH 32
#include "core/regex.h"

#include <pcre2.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "base/error.h"
#include "base/text.h"

namespace deid {

namespace {

// The characters a pattern reads with the interpreter before it is compiled to machine
// code: about what one such compilation of the largest pattern costs in reading time.
constexpr std::size_t JIT_AFTER = std::size_t{64} << 10;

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
  code_ = code;
  jit_ = std::make_unique<Jit>();
}

// The machine code is made on a copy and published whole, so a thread matching with the
// interpreted code at that moment is never disturbed.
struct Regex::Jit {
  std::atomic<std::size_t> read{0};
  std::once_flag once;
  std::atomic<pcre2_code_32*> code{nullptr};  // null until made (or when it cannot be)
};

Regex::~Regex() {
  pcre2_code_free_32(static_cast<pcre2_code_32*>(code_));
  if (jit_) pcre2_code_free_32(jit_->code.load());
}

Regex::Regex(Regex&& other) noexcept : code_(other.code_), jit_(std::move(other.jit_)) { other.code_ = nullptr; }

void* Regex::code_for(std::size_t length) const {
  if (pcre2_code_32* made = jit_->code.load(std::memory_order_acquire)) return made;
  if (jit_->read.fetch_add(length, std::memory_order_relaxed) + length < JIT_AFTER) return code_;
  std::call_once(jit_->once, [this] {
    pcre2_code_32* copy = pcre2_code_copy_32(static_cast<pcre2_code_32*>(code_));
    // Without JIT support the interpreter goes on.
    if (copy != nullptr && pcre2_jit_compile_32(copy, PCRE2_JIT_COMPLETE) != 0) {
      pcre2_code_free_32(copy);
      copy = nullptr;
    }
    jit_->code.store(copy, std::memory_order_release);
  });
  pcre2_code_32* made = jit_->code.load(std::memory_order_acquire);
  return made != nullptr ? made : code_;
}

std::vector<Span> Regex::find_all(std::u32string_view text, int group) const {
  std::vector<Span> out;
  auto* code = static_cast<pcre2_code_32*>(code_for(text.size()));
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
  auto* code = static_cast<pcre2_code_32*>(code_for(window.size()));
  const int rc = pcre2_match_32(code, reinterpret_cast<PCRE2_SPTR32>(window.data()),
                                window.size(), pos - from, PCRE2_ANCHORED, md, nullptr);
  if (rc < 0) return std::nullopt;
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_32(md);
  return Span{from + ov[0], from + ov[1]};
}

bool Regex::search(std::u32string_view text) const {
  pcre2_match_data_32* md = thread_match_data();
  auto* code = static_cast<pcre2_code_32*>(code_for(text.size()));
  return pcre2_match_32(code, reinterpret_cast<PCRE2_SPTR32>(text.data()), text.size(),
                        0, 0, md, nullptr) >= 0;
}

}  // namespace deid
