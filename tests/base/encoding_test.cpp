/*
 * Tests decode_text, which works out a byte string's encoding and BOM and returns the text with
 * its TextForm, and encode_text, which must turn that text and form back into the same bytes. Two
 * helpers build the inputs: unhex turns pairs of hex digits into bytes, and utf16 writes code
 * points as UTF-16 in either byte order. The tests cover detection and exact round trips, long
 * texts, messages for undecidable or malformed bytes, and characters an encoding cannot hold.
 * Failures are read through testfiles::message_of and matched as substrings.
 */
#include "base/encoding.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "base/text.h"
#include "tests/support/errors.h"

using namespace deid;

namespace {

// Reads two hex digits at a time. A trailing odd digit is dropped because the loop needs i + 1
// inside the string, and std::stoi throws on a pair that is not hex.
std::string unhex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Code points from U+10000 up become a surrogate pair. For example, U+1F600 minus 0x10000 is
// 0xF600: its top ten bits, 0x3D, give the lead 0xD83D, and its low ten bits, 0x200, give the
// trail 0xDE00. Lower code points are written as a single unit.
std::string utf16(std::u32string_view text, bool little) {
  std::string out;
  const auto unit = [&](char16_t u) {
    // Each unit is split into a high and a low byte, and little picks which byte goes first.
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += little ? lo : hi;
    out += little ? hi : lo;
  };
  for (char32_t c : text) {
    if (c < 0x10000) {
      unit(static_cast<char16_t>(c));
    } else {
      unit(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      unit(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

// A case note with CR LF line ends, made with glibc's iconv (CP950 and GB18030), an
// implementation independent of the one under test.
const std::u32string TRADITIONAL =
    U"個案姓名：王小明\r\n身分證：A123456789\r\n電話：0912-345-678\r\n會談紀錄：案主表示近日與家人關係緊張，社工建議轉介諮商。\r\n";
const std::string TRADITIONAL_BIG5 = unhex(
    "add3aed7a96da657a147a4fda470a9fa0d0aa8ada4c0c3d2a147413132333435363738390d0ab971b8dca147303931322d3334352d3637380d0a"
    "b77cbdcdacf6bffda147aed7a544aaeda5dcaaf1a4e9bb50ae61a448c3f6ab59baf2b169a141aac0a475abd8c4b3c2e0a4b6bfd4b0d3a1430d0a");
const std::u32string SIMPLIFIED =
    U"姓名：王小明\n身份证：A123456789\n电话：0912-345-678\n会谈记录：案主表示近日与家人关系紧张，社工建议转介咨询服务。\n";
const std::string SIMPLIFIED_GB18030 = unhex(
    "d0d5c3fba3bacdf5d0a1c3f70ac9edb7ddd6a4a3ba413132333435363738390ab5e7bbb0a3ba303931322d3334352d3637380a"
    "bbe1ccb8bcc7c2bca3bab0b8d6f7b1edcabebdfcc8d5d3ebbcd2c8cbb9d8cfb5bdf4d5c5a3acc9e7b9a4bda8d2e9d7aabde9d7c9d1afb7fecef1a1a30a");

}  // namespace

TEST(TextEncoding, EachFormIsDetectedDecodedAndWrittenBackByteForByte) {
  struct Case {
    const char* name;
    std::string bytes;
    TextForm form;
    std::u32string text;
  };
  // Mixes CR LF, a lone CR and LF line ends, and ends on a character outside the BMP. Decoding
  // must keep every line end as it is, and UTF-16 must carry a surrogate pair.
  const std::u32string mixed_ends = U"王小明\r\n電話\r0912345678\n😀";
  // Each case gives the form detection must report. The empty input and plain ASCII count as UTF-8
  // without BOM. UTF-16LE without a BOM is expected to be recognised here only for Latin text.
  const Case cases[] = {
      {"empty", "", {Encoding::UTF8, false}, U""},
      {"ASCII", "id A123456789\r\n", {Encoding::UTF8, false}, U"id A123456789\r\n"},
      {"UTF-8, mixed line ends", to_utf8(mixed_ends), {Encoding::UTF8, false}, mixed_ends},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + to_utf8(TRADITIONAL), {Encoding::UTF8, true}, TRADITIONAL},
      {"UTF-16LE with BOM", "\xFF\xFE" + utf16(mixed_ends, true), {Encoding::UTF16LE, true}, mixed_ends},
      {"UTF-16BE with BOM", "\xFE\xFF" + utf16(TRADITIONAL, false), {Encoding::UTF16BE, true}, TRADITIONAL},
      {"UTF-16LE without BOM, Latin text", utf16(U"Case notes: phone 0912345678, id A123456789\r\n", true),
       {Encoding::UTF16LE, false}, U"Case notes: phone 0912345678, id A123456789\r\n"},
      {"Big5", TRADITIONAL_BIG5, {Encoding::BIG5, false}, TRADITIONAL},
      {"GB18030", SIMPLIFIED_GB18030, {Encoding::GB18030, false}, SIMPLIFIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    DecodedText d;
    // decode_text takes its bytes by value, so a copy is moved in and c.bytes stays intact for the
    // byte-for-byte check below.
    ASSERT_NO_THROW(d = decode_text(std::move(bytes)));
    EXPECT_EQ(d.form.encoding, c.form.encoding) << encoding_name(d.form.encoding);
    EXPECT_EQ(d.form.bom, c.form.bom);
    EXPECT_EQ(d.text, c.text);
    // Writing the decoded text back with its detected form must give the input exactly, BOM
    // included.
    EXPECT_EQ(encode_text(d.text, d.form), c.bytes);
  }
}

TEST(TextEncoding, LongTextsCrossTheConvertersPiecesIntact) {
  // A pair of surrogates and a two-byte character on every boundary of the converter's pieces.
  std::u32string text;
  // 5000 pieces, where every seventh carries an emoji and CR LF, so surrogate pairs and multi-byte
  // characters land at many different offsets.
  for (int i = 0; i < 5000; ++i) text += i % 7 == 0 ? U"😀王小明\r\n" : U"個案紀錄 A123456789，";
  for (const Encoding e : {Encoding::UTF16LE, Encoding::UTF16BE, Encoding::GB18030}) {
    SCOPED_TRACE(std::string(encoding_name(e)));
    // Both UTF-16 forms carry a BOM here and GB18030 has none, which is what detection must report
    // on the next check.
    const TextForm form{e, e != Encoding::GB18030};
    std::string bytes = encode_text(text, form);
    const std::string copy = bytes;
    const DecodedText d = decode_text(std::move(bytes));
    EXPECT_EQ(d.form, form);
    // Compared with == inside EXPECT_TRUE, so a failure prints no operands instead of the whole
    // long text.
    EXPECT_TRUE(d.text == text);
    EXPECT_TRUE(encode_text(d.text, d.form) == copy);
  }
  std::u32string big5_text;
  for (int i = 0; i < 3000; ++i) big5_text += TRADITIONAL;
  // Big5 is checked only when encoding: 3000 copies of the text must give 3000 copies of the
  // fixture bytes.
  const std::string big5 = encode_text(big5_text, {Encoding::BIG5, false});
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += TRADITIONAL_BIG5;
  EXPECT_TRUE(big5 == expected);
}

TEST(TextEncoding, UndecidableOrInvalidTextFailsWithAMessageNamingTheProblem) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;  // a part of the message
  };
  // Byte positions in the messages count from 1 and include the BOM. In the UTF-8 case, three BOM
  // bytes come first, then a and b, so 0xFF is byte 6. In the odd-length case, two BOM bytes and
  // three two-byte units come first, so the stray x is byte 9.
  const Case cases[] = {
      {"Latin-1 bytes", "Caf\xE9 na\xEFve r\xE9sum\xE9 0912345678\n", "無法判斷檔案的文字編碼"},
      {"too little Big5 to tell it from GB18030", TRADITIONAL_BIG5.substr(0, 8), "無法判斷檔案的文字編碼"},
      {"NUL bytes in text that is not UTF-16", std::string("A123456789\0\0\0\0 0912345678\n", 26), "無法判斷檔案的文字編碼"},
      {"Chinese UTF-16LE without BOM", utf16(U"王小明", true), "無法判斷檔案的文字編碼"},
      {"UTF-8 BOM, then an invalid byte", "\xEF\xBB\xBF" "ab\xFF" "cd", "不是有效的 UTF-8 文字（第 6 個位元組）"},
      {"UTF-16LE BOM, odd length", "\xFF\xFE" + utf16(U"王小明", true) + "x", "不是有效的 UTF-16LE 文字（第 9 個位元組）"},
      {"UTF-16BE BOM, lone surrogate", "\xFE\xFF" + utf16(U"王", false) + unhex("dc00") + utf16(U"明", false),
       "不是有效的 UTF-16BE 文字（第 5 個位元組）"},
      {"UTF-16LE BOM, lead surrogate at the end", "\xFF\xFE" + utf16(U"王", true) + unhex("00d8"),
       "不是有效的 UTF-16LE 文字"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = testfiles::message_of([&] { decode_text(std::string(c.bytes)); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
  // Two bytes no encoding fits; the message must list the encodings the program reads.
  EXPECT_NE(testfiles::message_of([] { decode_text("\xFF\x01"); }).find("UTF-8、UTF-16、Big5、GB18030"),
            std::string::npos);
}

TEST(TextEncoding, ACharacterTheEncodingCannotHoldFailsRatherThanBeingSubstituted) {
  struct Case {
    std::u32string text;
    TextForm form;
    std::string message;
  };
  const Case cases[] = {
      {U"個案［姓名］", {Encoding::BIG5, false}, "Big5 無法表示的字元「［」（U+FF3B）"},
      {U"王小明😀", {Encoding::BIG5, false}, "（U+1F600）"},
      {std::u32string{U'a', char32_t{0xD800}, U'b'}, {Encoding::UTF8, false}, "（U+D800）"},
      {std::u32string{U'a', char32_t{0xDC00}, U'b'}, {Encoding::UTF16LE, true}, "（U+DC00）"},
  };
  for (const Case& c : cases) {
    const std::string message = testfiles::message_of([&] { encode_text(c.text, c.form); });
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
  }
}
