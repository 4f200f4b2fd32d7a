// The run rule: how a masked paragraph text is laid back onto its runs, and the
// alignment it rests on; and the picture metadata that packages lose.
#include "formats/office.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace {

using deid::TextPiece;

// Pieces written as "text" or "|" for a fixed line break.
std::vector<TextPiece> pieces(std::initializer_list<const char*> texts) {
  std::vector<TextPiece> out;
  for (const char* t : texts)
    out.push_back(std::string_view(t) == "|" ? TextPiece{U"\n", true} : TextPiece{deid::from_utf8(t), false});
  return out;
}

std::vector<std::string> spread(std::initializer_list<const char*> texts, const char* masked) {
  std::vector<std::string> out;
  for (const std::u32string& t : deid::spread_masked(pieces(texts), deid::from_utf8(masked))) out.push_back(deid::to_utf8(t));
  return out;
}

TEST(RunRule, SpreadsTheMaskedTextOverThePieces) {
  struct Case {
    const char* what;
    std::initializer_list<const char*> in;
    const char* masked;
    std::vector<std::string> want;
  } cases[] = {
      {"unchanged", {"今天", "天氣"}, "今天天氣", {"今天", "天氣"}},
      {"a hit inside one piece", {"今天王小明來", "電"}, "今天［姓名］來電", {"今天［姓名］來", "電"}},
      {"a hit that is a whole piece", {"今天", "王小明", "來電"}, "今天［姓名］來電", {"今天", "［姓名］", "來電"}},
      {"a hit over two pieces", {"電話0912", "345678。"}, "電話［電話］。", {"電話［電話］", "。"}},
      {"a hit over three pieces", {"個案王", "小", "明到校"}, "個案［姓名］到校", {"個案［姓名］", "", "到校"}},
      {"a hit starting a piece", {"聯絡人", "王小明先生"}, "聯絡人［姓名］先生", {"聯絡人", "［姓名］先生"}},
      {"a line break beside hits stays", {"王小明", "|", "0912345678"}, "［姓名］\n［電話］", {"［姓名］", "\n", "［電話］"}},
      {"a hit over a line break: the break stays, the replacement before it", {"電話0912", "|", "345678"},
       "電話［電話］", {"電話［電話］", "\n", ""}},
      {"a hit of fixed marks only goes to the piece before", {"甲", "|", "乙"}, "甲X乙", {"甲X", "\n", "乙"}},
      {"two hits in one piece", {"王小明和陳美玲"}, "［姓名］和［姓名］", {"［姓名］和［姓名］"}},
      {"a replacement keeping a character of the hit: it stays in its piece", {"王", "小明"}, "王ＯＯ", {"王", "ＯＯ"}},
      {"empty pieces stay empty", {"", "王小明", ""}, "［姓名］", {"", "［姓名］", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(spread(c.in, c.masked), c.want);
  }
}

// The alignment is a shortest one: only the characters that changed form edits, and a
// long text with scattered hits aligns hit by hit.
TEST(RunRule, EditsAreTheChangedStretches) {
  std::u32string before, after;
  for (int i = 0; i < 400; ++i) {
    before += U"第" + deid::from_utf8(std::to_string(i)) + U"位王小明，";
    after += U"第" + deid::from_utf8(std::to_string(i)) + U"位［姓名］，";
  }
  const auto edits = deid::detail::text_edits(before, after);
  ASSERT_EQ(edits.size(), 400u);
  for (const auto& e : edits) {
    EXPECT_EQ(before.substr(e.old_begin, e.old_end - e.old_begin), U"王小明");
    EXPECT_EQ(after.substr(e.new_begin, e.new_end - e.new_begin), U"［姓名］");
  }
  // Texts that differ everywhere give one edit over the whole, also when they are too
  // long to align.
  for (std::size_t n : {std::size_t{50}, std::size_t{200000}}) {
    const std::u32string a(n, U'甲'), b(n, U'乙');
    const auto whole = deid::detail::text_edits(a, b);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].old_end, n);
    EXPECT_EQ(whole[0].new_end, n);
  }
}

TEST(PictureMetadata, TextChunksAndBlocksAreRemovedAndThePictureKept) {
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + "CRC!";
  };
  const std::string magic = "\x89PNG\r\n\x1a\n";
  const std::string ihdr = chunk("IHDR", std::string(13, '\1')), idat = chunk("IDAT", "pixels"), iend = chunk("IEND", "");
  const std::string png = magic + ihdr + chunk("tEXt", std::string("Author\0王小明", 16)) + idat +
                          chunk("iTXt", "Description王小明") + iend;
  EXPECT_EQ(deid::without_picture_text(png), magic + ihdr + idat + iend);
  // A truncated PNG is left as it is.
  EXPECT_EQ(deid::without_picture_text(png.substr(0, 40)), png.substr(0, 40));

  const auto segment = [](unsigned char marker, const std::string& body) {
    const std::size_t n = body.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)} + body;
  };
  const std::string soi = "\xFF\xD8", jfif = segment(0xE0, "JFIF"), sos = segment(0xDA, "scan") + "data\xFF\xD9";
  const std::string jpg = soi + jfif + segment(0xE1, "Exif王小明") + segment(0xFE, "王小明") + segment(0xED, "IPTC") + sos;
  EXPECT_EQ(deid::without_picture_text(jpg), soi + jfif + sos);
  EXPECT_EQ(deid::without_picture_text("not a picture"), "not a picture");
}

std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string be16(std::uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }

// GIF: comment, plain-text and application blocks go (but the animation loop), and so
// does anything after the trailer; the picture's own blocks stay in order.
TEST(PictureMetadata, GifKeepsOnlyItsPictureAndLoop) {
  const std::string head = std::string("GIF89a") + le16(1) + le16(1) + std::string("\x80\x00\x00\x00\x00\x00\xFF\xFF\xFF", 9);
  const auto block = [](char label, const std::string& data) {
    return std::string("\x21") + label + static_cast<char>(data.size()) + data + std::string(1, '\0');
  };
  const std::string loop = std::string("\x21\xFF\x0B") + "NETSCAPE2.0" + std::string("\x03\x01\x00\x00\x00", 5);
  const std::string control = block('\xF9', std::string("\x04\x00\x00\x00", 4));
  const std::string image = "\x2C" + le16(0) + le16(0) + le16(1) + le16(1) + std::string(1, '\0') +
                            std::string("\x02\x02\x44\x01\x00", 5);
  const std::string xmp = std::string("\x21\xFF\x0B") + "XMP DataXMP" + std::string(1, '\x06') + "王小" + std::string(1, '\0');
  const std::string gif = head + block('\xFE', "王小明 A123456789") + loop + xmp + control +
                          block('\x01', std::string(12, '\0') + "王小明") + image + ";" + "王小明";
  EXPECT_EQ(deid::without_picture_text(gif), head + loop + control + image + ";");
  // A GIF cut short is left as it is.
  EXPECT_EQ(deid::without_picture_text(gif.substr(0, 30)), gif.substr(0, 30));
}

// TIFF: every text field is overwritten with zeros in place, in either byte order, in the
// chained and the pointed-to directories; numbers and pixels stay.
TEST(PictureMetadata, TiffTextFieldsAreBlanked) {
  for (const bool little : {true, false}) {
    SCOPED_TRACE(little ? "II" : "MM");
    const auto u16 = [&](std::uint16_t v) { return little ? le16(v) : be16(v); };
    const auto u32 = [&](std::uint32_t v) {
      return little ? u16(static_cast<std::uint16_t>(v & 0xFFFF)) + u16(static_cast<std::uint16_t>(v >> 16))
                    : u16(static_cast<std::uint16_t>(v >> 16)) + u16(static_cast<std::uint16_t>(v & 0xFFFF));
    };
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::string value) {
      return u16(tag) + u16(type) + u32(count) + value;
    };
    const std::string desc = std::string("王小明 0912345678") + '\0';  // 23 bytes, stored after the directories
    // Directory 0 at 8: width, description (out of line), artist "Wan" (in line), Exif pointer.
    const std::uint32_t exif_at = 8 + 2 + 4 * 12 + 4, desc_at = exif_at + 2 + 1 * 12 + 4;
    std::string t = (little ? "II" : "MM") + u16(42) + u32(8) + u16(4);
    t += entry(256, 3, 1, u16(7) + u16(0));
    t += entry(270, 2, static_cast<std::uint32_t>(desc.size()), u32(desc_at));
    t += entry(315, 2, 4, std::string("Wan") + '\0');
    t += entry(34665, 4, 1, u32(exif_at));
    t += u32(0);
    t += u16(1) + entry(37510, 7, 4, std::string("ABCD")) + u32(0);  // the Exif directory: a user comment
    t += desc;
    std::string want = t;
    const auto blank = [&](std::size_t at, std::size_t n) { want.replace(at, n, std::string(n, '\0')); };
    blank(desc_at, desc.size());
    blank(8 + 2 + 2 * 12 + 8, 4);
    blank(exif_at + 2 + 8, 4);
    EXPECT_EQ(deid::without_picture_text(t), want);
  }
}

}  // namespace
