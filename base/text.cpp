/*
 * Converts between UTF-8 bytes and code points under three policies for broken input (throw, drop,
 * replace with U+FFFD), normalises through ICU, and splits, searches and replaces u32 text.
 * decode_one drives the strict and the dropping decoders, and utf8_step drives the replacing one.
 * to_utf8 is the only encoder; nfc and to_utf8_platform_lines both go through it. Each NFC call
 * fetches ICU's shared instance through nfc_normalizer, which throws when ICU cannot supply it. No
 * state is kept between calls.
 */
#include "base/text.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "base/error.h"

namespace deid {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, or 0 when invalid.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) {
    out = c;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid as a whole.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates. For example, C0 80 builds cp 0,
  // which is below min 0x80, so it gives 0.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

// Length of the valid UTF-8 sequence at s[i], or the length of its maximal invalid
// subpart (at least 1) with `valid` false.
std::size_t utf8_step(std::string_view s, std::size_t i, char32_t& cp, bool& valid) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  valid = false;
  if (c < 0x80) {
    cp = c;
    valid = true;
    return 1;
  }
  std::size_t need;
  // The first continuation byte has a narrower range after E0, ED, F0 and F4. An overlong form,
  // surrogate or value past U+10FFFF therefore stops at that byte, and the invalid part stays as
  // short as possible.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    // C0, C1, F5 to FF and a stray continuation byte are each one invalid part of length 1.
    return 1;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    // A truncated sequence is one invalid part covering what is there. E4 B8 at the end of the
    // text gives 2, so it becomes a single U+FFFD.
    if (i + k >= s.size()) return k;
    const unsigned char t = b(i + k);
    // ED A0 80 stops here with 1, because A0 is above hi 9F. A0 and 80 are then each read as a
    // stray byte, giving three U+FFFD in all.
    if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) return k;
    cp = (cp << 6) | (t & 0x3F);
  }
  valid = true;
  // Here k is need + 1, the full length of the sequence.
  return k;
}

bool is_line_break(char32_t c) {
  switch (c) {
    case U'\n': case U'\v': case U'\f': case U'\r': case 0x1C: case 0x1D: case 0x1E: case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

// ICU owns the returned instance, so nothing is freed here. The lookup is repeated on every call.
const icu::Normalizer2& nfc_normalizer() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || n == nullptr) throw Error("無法載入 Unicode 正規化資料");
  return *n;
}

}  // namespace

std::u32string from_utf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t n = decode_one(s, i, cp);
    // The position is a byte offset into the UTF-8 input, not a code point index.
    if (n == 0) throw Error("不是有效的 UTF-8 文字（位置 " + std::to_string(i) + "）");
    out.push_back(cp);
    i += n;
  }
  return out;
}

std::u32string from_utf8_replacing(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    bool valid = false;
    i += utf8_step(s, i, cp, valid);
    out += valid ? cp : U'\uFFFD';
  }
  return out;
}

std::u32string from_utf8_lossy(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    const std::size_t n = decode_one(s, i, cp);
    if (n == 0) {
      // For E4 B8 41, E4 fails because 41 is no continuation byte. B8 then fails on its own, and
      // only "A" is kept.
      ++i;  // a stray or broken byte; its continuation bytes are dropped one by one
      continue;
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  // Three bytes per code point is the length of a Han character, the engine's common case.
  out.reserve(s.size() * 3);
  for (char32_t c : s) {
    // Unencodable values are replaced instead of throwing, so any u32 text can be written out.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string nfc_utf8(std::string_view s) {
  const icu::Normalizer2& n = nfc_normalizer();
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  UErrorCode status = U_ZERO_ERROR;
  // Already-normalised input is returned as the same bytes. A failing check falls through to
  // normalize with a fresh status.
  if (n.isNormalized(u, status) && U_SUCCESS(status)) return std::string(s);
  status = U_ZERO_ERROR;
  const icu::UnicodeString out = n.normalize(u, status);
  // On failure the input comes back unnormalised rather than raising an error.
  if (U_FAILURE(status)) return std::string(s);
  std::string r;
  out.toUTF8String(r);
  return r;
}

// Lone surrogates and out-of-range values reach ICU already turned into U+FFFD by to_utf8.
std::u32string nfc(std::u32string_view s) { return from_utf8_lossy(nfc_utf8(to_utf8(s))); }

char32_t compatibility_form(char32_t c) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || n == nullptr) return c;
  icu::UnicodeString out;
  // When there is no decomposition, or the result is several characters (U+FB01 gives "fi"), c is
  // kept. U+2F00 gives U+4E00.
  if (!n->getDecomposition(static_cast<UChar32>(c), out) || out.countChar32() != 1) return c;
  return static_cast<char32_t>(out.char32At(0));
}

bool is_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool all_han(std::u32string_view s) {
  for (char32_t c : s)
    if (!is_han(c)) return false;
  return true;
}

// The result views s, so s must outlive it.
std::u32string_view strip(std::u32string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::vector<std::size_t> find_all(std::u32string_view text, std::u32string_view term) {
  std::vector<std::size_t> at;
  if (term.empty()) return at;
  // The search resumes after each match. For "aaa" and "aa" only position 0 is found.
  for (std::size_t p = text.find(term); p != std::u32string_view::npos; p = text.find(term, p + term.size()))
    at.push_back(p);
  return at;
}

std::u32string replace_all(std::u32string_view text, std::u32string_view term, std::u32string_view by) {
  std::u32string out;
  std::size_t last = 0;
  // With an empty term, find_all returns nothing and the text is copied unchanged.
  for (std::size_t p : find_all(text, term)) {
    out.append(text.substr(last, p - last));
    out.append(by);
    last = p + term.size();
  }
  out.append(text.substr(last));
  return out;
}

std::u32string normalize_newlines(std::u32string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == U'\r') {
      out.push_back(U'\n');
      // CR LF collapses to one LF, and a lone CR also becomes LF.
      if (i + 1 < s.size() && s[i + 1] == U'\n') ++i;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

std::vector<std::u32string_view> split_lines(std::u32string_view s) {
  std::vector<std::u32string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != U'\n' && s[i] != U'\r') continue;
    lines.push_back(s.substr(start, i - start));
    // CR LF ends a single line, not two.
    if (s[i] == U'\r' && i + 1 < s.size() && s[i + 1] == U'\n') ++i;
    start = i + 1;
  }
  // "a\n" gives one line, "\n\n" gives two empty lines, and "" gives none.
  if (start < s.size()) lines.push_back(s.substr(start));
  return lines;
}

std::vector<std::u32string_view> split_line_boundaries(std::u32string_view s) {
  std::vector<std::u32string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!is_line_break(s[i])) continue;
    lines.push_back(s.substr(start, i - start));
    // As in split_lines, CR LF counts as one boundary, not two.
    if (s[i] == U'\r' && i + 1 < s.size() && s[i + 1] == U'\n') ++i;
    start = i + 1;
  }
  if (start < s.size()) lines.push_back(s.substr(start));
  return lines;
}

std::string to_utf8_platform_lines(std::u32string_view s) {
  // LINE_END is fixed at compile time, so only one branch is compiled. Where it is LF, the text is
  // encoded as is.
  if constexpr (LINE_END == "\n") {
    return to_utf8(s);
  } else {
    std::string out;
    std::size_t last = 0;
    // Each LF-free segment is encoded and followed by LINE_END, so on Windows "a\nb" becomes
    // "a\r\nb".
    for (std::size_t p = s.find(U'\n'); p != std::u32string_view::npos; p = s.find(U'\n', last)) {
      out += to_utf8(s.substr(last, p - last));
      out += LINE_END;
      last = p + 1;
    }
    return out + to_utf8(s.substr(last));
  }
}

}  // namespace deid
