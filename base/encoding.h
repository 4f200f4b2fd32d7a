// The encodings of plain-text files: which one a file is in, and the conversions
// between its bytes and code points. A text is read in the encoding it came in and
// written back in the same one, with the same byte-order mark; line ends are text like
// any other and pass through unchanged.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace deid {

enum class Encoding : std::uint8_t { UTF8, UTF16LE, UTF16BE, BIG5, GB18030 };

// How a file's text is stored: its encoding and whether it starts with a byte-order mark.
struct TextForm {
  Encoding encoding = Encoding::UTF8;
  bool bom = false;
  bool operator==(const TextForm&) const = default;
};

// The usual name of an encoding ("UTF-8", "UTF-16LE", "Big5", ...), as messages show it.
std::string_view encoding_name(Encoding e);

// The form of `bytes`: a byte-order mark decides; else text that is valid UTF-8 (pure
// ASCII and an empty file included) is UTF-8; else the charset detector must name one
// of the other encodings with confidence. Throws Error (the message says which
// encodings are understood) when it cannot be decided.
TextForm detect_text_form(std::string_view bytes);

struct DecodedText {
  std::u32string text;  // without the byte-order mark
  TextForm form;
};

// The text of a file's bytes in the form detect_text_form finds. Throws Error when the
// form cannot be decided or the bytes are not valid in it (the message names the
// encoding and the byte offset). `bytes` is taken over and released as soon as the
// text is built, so a large file is not held twice for longer than needed.
DecodedText decode_text(std::string&& bytes);

// The bytes of `text` in `form` (its byte-order mark first when it has one). Throws
// Error naming the first character that the encoding cannot hold; nothing is ever
// written as a substitute.
std::string encode_text(std::u32string_view text, const TextForm& form);

}  // namespace deid
