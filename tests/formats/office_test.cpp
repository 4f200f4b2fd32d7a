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

}  // namespace
