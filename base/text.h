// Text utilities: the only place that converts between UTF-8 and code points.
// Inside the engine text is std::u32string; files, paths and consoles are UTF-8.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace deid {

// Decodes UTF-8; throws Error on any invalid byte sequence.
std::u32string from_utf8(std::string_view s);
// Decodes UTF-8, dropping every byte sequence that is not valid UTF-8. Never throws.
std::u32string from_utf8_lossy(std::string_view s);
// Decodes UTF-8 text from outside (another program's output): each broken sequence
// (its longest invalid part) becomes U+FFFD, so nothing is silently dropped.
std::u32string from_utf8_replacing(std::string_view s);
// Encodes code points as UTF-8 (lone surrogates and values past U+10FFFF become U+FFFD).
std::string to_utf8(std::u32string_view s);

// Unicode normalisation form C.
std::u32string nfc(std::u32string_view s);
// The compatibility decomposition (NFKC) of one character, when it is one character
// (a compatibility ideograph or a Kangxi radical gives its unified ideograph); else c.
char32_t compatibility_form(char32_t c);
std::string nfc_utf8(std::string_view s);

// Unicode White_Space (U+3000 and the other blanks included).
bool is_space(char32_t c);
// A Han character of the engine's range, U+4E00 to U+9FFF.
inline bool is_han(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }
// True when every character of s is Han (true for the empty text).
bool all_han(std::u32string_view s);

// s without white space at either end.
std::u32string_view strip(std::u32string_view s);

// Start positions of the occurrences of `term` in `text`, left to right, without overlaps.
std::vector<std::size_t> find_all(std::u32string_view text, std::u32string_view term);
// `text` with every occurrence of `term` (left to right, no overlaps) replaced by `by`.
std::u32string replace_all(std::u32string_view text, std::u32string_view term, std::u32string_view by);

// Reads LF, CR LF and CR as LF.
std::u32string normalize_newlines(std::u32string_view s);
// Splits at LF, CR LF and CR; a final line end does not start another line.
std::vector<std::u32string_view> split_lines(std::u32string_view s);
// Splits at every line boundary: LF, CR, CR LF, VT, FF, FS, GS, RS, NEL, LS and PS.
// A final line end does not start another line.
std::vector<std::u32string_view> split_line_boundaries(std::u32string_view s);

// The platform's line end.
#ifdef _WIN32
inline constexpr std::string_view LINE_END = "\r\n";
#else
inline constexpr std::string_view LINE_END = "\n";
#endif
// UTF-8 of s with every LF written as the platform's line end.
std::string to_utf8_platform_lines(std::u32string_view s);

}  // namespace deid
