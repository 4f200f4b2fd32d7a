#include "base/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucsdet.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <memory>

#include "base/error.h"

namespace deid {

namespace {

// The detector reads the start of a file only (it looks at no more than a few KB itself).
constexpr std::size_t DETECT_SAMPLE = 64 * 1024;
// A detector's answer below this confidence (of 100), or tied with the next one, is no answer.
constexpr int32_t MIN_CONFIDENCE = 30;
// Code points converted per step between UTF-32 and ICU's UTF-16.
constexpr std::size_t CHUNK = 16 * 1024;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr std::string_view UTF16LE_BOM = "\xFF\xFE";
constexpr std::string_view UTF16BE_BOM = "\xFE\xFF";

const std::string UNDECIDED =
    "無法判斷檔案的文字編碼（可處理 UTF-8、UTF-16、Big5、GB18030）；請用文字編輯器另存為 UTF-8 後再試";

std::string_view bom_of(Encoding e) {
  switch (e) {
    case Encoding::UTF8: return UTF8_BOM;
    case Encoding::UTF16LE: return UTF16LE_BOM;
    case Encoding::UTF16BE: return UTF16BE_BOM;
    default: return {};
  }
}

// ICU's converter name; Big5 is read and written as Microsoft's code page 950, the
// Big5 that Windows in Taiwan writes (with its extensions and user-defined area).
const char* converter_name(Encoding e) {
  switch (e) {
    case Encoding::UTF16LE: return "UTF-16LE";
    case Encoding::UTF16BE: return "UTF-16BE";
    case Encoding::BIG5: return "windows-950";
    case Encoding::GB18030: return "GB18030";
    default: return "UTF-8";
  }
}

struct CloseConverter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// A converter that stops at the first byte sequence or character it cannot convert.
Converter open_converter(Encoding e) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(converter_name(e), &status));
  if (U_FAILURE(status) || !c) throw Error("無法載入 " + std::string(encoding_name(e)) + " 編碼的轉換資料");
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) throw Error("無法載入 " + std::string(encoding_name(e)) + " 編碼的轉換資料");
  return c;
}

// `offset` counts from the start of the text, after its byte-order mark; the message
// counts the file's bytes from 1.
[[noreturn]] void not_valid(const TextForm& form, std::size_t offset) {
  const std::size_t in_file = offset + (form.bom ? bom_of(form.encoding).size() : 0) + 1;
  throw Error("檔案內容不是有效的 " + std::string(encoding_name(form.encoding)) + " 文字（第 " +
              std::to_string(in_file) + " 個位元組），為免寫成亂碼，不處理這個檔案");
}

// The offset of the first invalid UTF-8 sequence, or npos; `count` gets the code points before it.
std::size_t utf8_error(std::string_view s, std::size_t& count) {
  count = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int64_t>(s.size());
  for (int64_t i = 0; i < n;) {
    if (p[i] < 0x80) {  // the common ASCII run, without the macro's checks
      ++i;
      ++count;
      continue;
    }
    const int64_t at = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return static_cast<std::size_t>(at);
    ++count;
  }
  return std::string_view::npos;
}

std::u32string decode_utf8(std::string_view s, const TextForm& form) {
  std::size_t count = 0;
  const std::size_t bad = utf8_error(s, count);
  if (bad != std::string_view::npos) not_valid(form, bad);
  std::u32string out;
  out.reserve(count);
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int64_t>(s.size());
  for (int64_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT_UNSAFE(p, i, c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

// Calls emit(code point) for every character of `bytes` in encoding `e`; throws at the
// first byte sequence that is not valid in it.
template <class Emit>
void decode_with_icu(const TextForm& form, std::string_view bytes, Emit emit) {
  const Encoding e = form.encoding;
  const Converter conv = open_converter(e);
  const char* const begin = bytes.data();
  const char* src = begin;
  const char* const end = begin + bytes.size();
  UChar buf[CHUNK];
  UChar lead = 0;  // a lead surrogate whose trail is in the next piece
  for (;;) {
    UChar* target = buf;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(conv.get(), &target, buf + CHUNK, &src, end, nullptr, true, &status);
    for (const UChar* u = buf; u < target; ++u) {
      if (lead != 0) {
        if (!U16_IS_TRAIL(*u)) not_valid(form, static_cast<std::size_t>(src - begin));
        emit(static_cast<char32_t>(U16_GET_SUPPLEMENTARY(lead, *u)));
        lead = 0;
      } else if (U16_IS_LEAD(*u)) {
        lead = *u;
      } else if (U16_IS_TRAIL(*u)) {
        not_valid(form, static_cast<std::size_t>(src - begin));
      } else {
        emit(static_cast<char32_t>(*u));
      }
    }
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) {
      char invalid[32];
      int8_t length = sizeof invalid;
      UErrorCode ignored = U_ZERO_ERROR;
      ucnv_getInvalidChars(conv.get(), invalid, &length, &ignored);
      if (U_FAILURE(ignored)) length = 0;
      not_valid(form, static_cast<std::size_t>(src - begin) - static_cast<std::size_t>(length));
    }
    break;
  }
  if (lead != 0) not_valid(form, bytes.size());
}

std::u32string decode_other(const TextForm& form, std::string_view bytes) {
  std::size_t count = 0;
  decode_with_icu(form, bytes, [&](char32_t) { ++count; });
  std::u32string out;
  out.reserve(count);
  decode_with_icu(form, bytes, [&](char32_t c) { out.push_back(c); });
  return out;
}

std::string show(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  std::string glyph;
  if (c >= 0x20 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
    char bytes[4];
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(bytes), n, 4, static_cast<UChar32>(c), error);
    if (!error) glyph = "「" + std::string(bytes, static_cast<std::size_t>(n)) + "」";
  }
  return glyph + "（" + code + "）";
}

[[noreturn]] void cannot_hold(Encoding e, char32_t c) {
  throw Error("文字中有 " + std::string(encoding_name(e)) + " 無法表示的字元" + show(c) +
              "，無法以檔案原本的編碼寫出，不輸出這個檔案");
}

std::string encode_utf8(std::u32string_view text, bool bom) {
  std::size_t size = bom ? UTF8_BOM.size() : 0;
  for (char32_t c : text) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) cannot_hold(Encoding::UTF8, c);
    size += static_cast<std::size_t>(U8_LENGTH(static_cast<UChar32>(c)));
  }
  std::string out;
  out.reserve(size);
  if (bom) out += UTF8_BOM;
  for (char32_t c : text) {
    char bytes[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(bytes), n, static_cast<UChar32>(c));
    out.append(bytes, static_cast<std::size_t>(n));
  }
  return out;
}

std::string encode_other(std::u32string_view text, const TextForm& form) {
  const Encoding e = form.encoding;
  const Converter conv = open_converter(e);
  std::string out;
  out.reserve(bom_of(e).size() + text.size() * 2);
  if (form.bom) out += bom_of(e);
  UChar units[CHUNK * 2];
  char bytes[CHUNK * 4];
  for (std::size_t at = 0; at <= text.size(); at += CHUNK) {
    const std::u32string_view piece = text.substr(std::min(at, text.size()), CHUNK);
    const bool last = at + CHUNK >= text.size();
    int32_t n = 0;
    for (char32_t c : piece) {
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) cannot_hold(e, c);
      U16_APPEND_UNSAFE(units, n, static_cast<UChar32>(c));
    }
    const UChar* src = units;
    for (;;) {
      char* target = bytes;
      UErrorCode status = U_ZERO_ERROR;
      ucnv_fromUnicode(conv.get(), &target, bytes + sizeof bytes, &src, units + n, nullptr, last, &status);
      out.append(bytes, static_cast<std::size_t>(target - bytes));
      if (status == U_BUFFER_OVERFLOW_ERROR) continue;
      if (U_FAILURE(status)) {
        UChar invalid[4];
        int8_t length = 4;
        UErrorCode ignored = U_ZERO_ERROR;
        ucnv_getInvalidUChars(conv.get(), invalid, &length, &ignored);
        UChar32 c = 0xFFFD;
        if (U_SUCCESS(ignored) && length > 0) U16_GET_UNSAFE(invalid, 0, c);
        cannot_hold(e, static_cast<char32_t>(c));
      }
      break;
    }
    if (last) break;
  }
  return out;
}

// The form the charset detector names with confidence; only UTF-16 when `utf16_only`.
TextForm detect_with_icu(std::string_view bytes, bool utf16_only) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UCharsetDetector, void (*)(UCharsetDetector*)> detector(ucsdet_open(&status), ucsdet_close);
  if (U_FAILURE(status)) throw Error(UNDECIDED);
  const std::string_view sample = bytes.substr(0, DETECT_SAMPLE);
  ucsdet_setText(detector.get(), sample.data(), static_cast<int32_t>(sample.size()), &status);
  int32_t found = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &found, &status);
  if (U_FAILURE(status) || found == 0) throw Error(UNDECIDED);
  const int32_t best = ucsdet_getConfidence(matches[0], &status);
  const int32_t next = found > 1 ? ucsdet_getConfidence(matches[1], &status) : 0;
  const std::string_view name = ucsdet_getName(matches[0], &status);
  if (U_FAILURE(status) || best < MIN_CONFIDENCE || best <= next) throw Error(UNDECIDED);
  // The detector names GBK and GB2312 text GB18030, which holds both.
  for (const Encoding e : {Encoding::UTF8, Encoding::UTF16LE, Encoding::UTF16BE, Encoding::BIG5, Encoding::GB18030})
    if (name == encoding_name(e) && (!utf16_only || e == Encoding::UTF16LE || e == Encoding::UTF16BE)) return {e, false};
  throw Error(UNDECIDED);
}

}  // namespace

std::string_view encoding_name(Encoding e) {
  switch (e) {
    case Encoding::UTF8: return "UTF-8";
    case Encoding::UTF16LE: return "UTF-16LE";
    case Encoding::UTF16BE: return "UTF-16BE";
    case Encoding::BIG5: return "Big5";
    case Encoding::GB18030: return "GB18030";
  }
  return "?";
}

TextForm detect_text_form(std::string_view bytes) {
  if (bytes.starts_with(UTF8_BOM)) return {Encoding::UTF8, true};
  if (bytes.starts_with(UTF16LE_BOM)) return {Encoding::UTF16LE, true};
  if (bytes.starts_with(UTF16BE_BOM)) return {Encoding::UTF16BE, true};
  std::size_t count = 0;
  const bool utf8 = utf8_error(bytes, count) == std::string_view::npos;
  // NUL bytes are valid UTF-8, but no one's text holds them, while UTF-16 without a
  // byte-order mark is full of them: read as UTF-8 its ID numbers and phone numbers
  // would go unseen. Text with NUL bytes is taken only as UTF-16, and only when the
  // detector is sure of it.
  const bool nul = bytes.find('\0') != std::string_view::npos;
  if (utf8 && !nul) return {Encoding::UTF8, false};
  return detect_with_icu(bytes, nul);
}

DecodedText decode_text(std::string&& bytes) {
  DecodedText out;
  {
    const std::string owned = std::move(bytes);
    out.form = detect_text_form(owned);
    std::string_view body = owned;
    if (out.form.bom) body.remove_prefix(bom_of(out.form.encoding).size());
    out.text = out.form.encoding == Encoding::UTF8 ? decode_utf8(body, out.form) : decode_other(out.form, body);
  }
  // A form the detector chose must give text, not control characters (the end-of-file
  // mark of old DOS files, Ctrl-Z, aside): a wrong guess would hide what is to be masked.
  if (out.form.encoding != Encoding::UTF8 && !out.form.bom)
    for (const char32_t c : out.text)
      if ((c < 0x20 && c != U'\t' && c != U'\n' && c != U'\v' && c != U'\f' && c != U'\r' && c != 0x1A) || c == 0x7F)
        throw Error(UNDECIDED);
  return out;
}

std::string encode_text(std::u32string_view text, const TextForm& form) {
  if (form.encoding == Encoding::UTF8) return encode_utf8(text, form.bom);
  return encode_other(text, form);
}

}  // namespace deid
