// A case-conference presentation made by LibreOffice (fixtures/case_slides.fodp, converted
// by fixtures/make_fixtures.sh): four slides with titles, a bullet list whose address is
// split over three runs, a table with a merged cell, a group, a line break, and speaker
// notes. Masking it rewrites the three slides that hold personal data and nothing else,
// and LibreOffice reads the result.
#include <gtest/gtest.h>

#include <set>

#include "formats/format_table.h"
#include "formats/pptx.h"
#include "formats_fixture.h"
#include "ooxml_builder.h"
#include "slides_reader.h"

namespace {

const fs::path FIXTURE = fs::path(DEID_PPTX_FIXTURES) / "case_slides.pptx";

class PptxFixtureTest : public FormatsTest {};

TEST_F(PptxFixtureTest, TextIsSlidesShapesAndCellsWithoutGroupsOrNotes) {
  const std::string text = deid::to_utf8(deid::read_pptx_text(FIXTURE));
  EXPECT_EQ(text,
            "王小明個案服務摘要\n"
            "個案：王小明，國中二年級\n身分證字號 A123456789\n住址：台北市大安區和平東路二段106號\n"
            "主訴：上課常常遲到，與同學相處緊張\n"
            "家庭與聯絡資料\n稱謂\n姓名\n電話\n父親\n王大明\n0912-345-678\n備註\n大明週末在家\n\n"  // "" is the covered cell
            "家系圖\n聯絡人：王大明\n手機 0912-345-678\n"
            "下一步服務計畫\n每週一次個別會談\n與導師討論出席狀況");
}

TEST_F(PptxFixtureTest, OnlySlidesWithPersonalDataChangeAndLibreOfficeReadsTheResult) {
  const fs::path src = in / "case_slides.pptx";
  fs::copy_file(FIXTURE, src);
  const fs::path got = deid::mask_pptx(src, "case_slides.pptx", {}, run);

  const std::set<std::string> changed{"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/slide3.xml"};
  const auto before = testpkg::read_zip(src), after = testpkg::read_zip(got);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].name);
    ASSERT_EQ(after[i].name, before[i].name);
    if (changed.contains(before[i].name)) {
      EXPECT_NE(after[i].data, before[i].data);
      continue;
    }
    EXPECT_EQ(after[i].data, before[i].data);
    EXPECT_EQ(after[i].crc, before[i].crc);
    EXPECT_EQ(after[i].method, before[i].method);
    EXPECT_EQ(after[i].comp_size, before[i].comp_size);
  }

  const std::string slide1 = testpkg::read_part(got, "ppt/slides/slide1.xml");
  // The address was split over three runs: the first run holds the masked paragraph.
  EXPECT_NE(slide1.find("<a:t>住址：［地址］</a:t>"), std::string::npos) << slide1;
  const std::string slide3 = testpkg::read_part(got, "ppt/slides/slide3.xml");
  EXPECT_NE(slide3.find("<a:t>群組：王小明的家系圖</a:t>"), std::string::npos) << "the group is left as it is";
  // Name, line break, phone: all the text before the break, the runs after it emptied.
  EXPECT_NE(slide3.find("<a:t>聯絡人：［姓名］手機 ［電話］</a:t>"), std::string::npos) << slide3;
  EXPECT_NE(testpkg::read_part(got, "ppt/notesSlides/notesSlide1.xml").find("王大明"), std::string::npos)
      << "speaker notes are left as they are";

  const auto texts = testslides::texts_of({got}, tmp);
  if (!texts) GTEST_SKIP() << testslides::missing_tools() << ": output not read back";
  const std::string& t = texts->front();
  for (const char* gone : {"A123456789", "和平東路", "0912", "王大明", "大明週末"})
    EXPECT_EQ(t.find(gone), std::string::npos) << "still \"" << gone << "\" in\n" << t;
  for (const char* kept : {"［姓名］個案服務摘要", "個案：［姓名］，國中二年級", "身分證字號 ［身分證］", "［姓名］週末在家",
                           "群組：王小明的家系圖", "下一步服務計畫", "與導師討論出席狀況"})
    EXPECT_NE(t.find(kept), std::string::npos) << "missing \"" << kept << "\" in\n" << t;
  EXPECT_EQ(count(t, "王小明"), 1u) << "only the grouped text box keeps the name:\n" << t;
}

}  // namespace
