// A case-conference presentation made by LibreOffice (fixtures/case_slides.fodp, converted
// by fixtures/make_fixtures.sh): four slides with titles, a bullet list whose address is
// split over three runs, a table with a merged cell, a group, a line break, and speaker
// notes. Masking it rewrites the runs that hold personal data in the slides and the
// notes and nothing else, and LibreOffice reads the result.
#include <gtest/gtest.h>

#include <set>

#include "formats/format_table.h"
#include "formats/package.h"
#include "formats/pptx.h"
#include "formats_fixture.h"
#include "ooxml_builder.h"
#include "slides_reader.h"

namespace {

const fs::path FIXTURE = fs::path(DEID_PPTX_FIXTURES) / "case_slides.pptx";

class PptxFixtureTest : public FormatsTest {};

TEST_F(PptxFixtureTest, TextIsEveryParagraphOfTheSlidesThenNotesLayoutsAndMasters) {
  const std::string text = deid::to_utf8(deid::read_pptx_text(FIXTURE));
  EXPECT_TRUE(text.starts_with(
      "王小明個案服務摘要\n"
      "個案：王小明，國中二年級\n身分證字號 A123456789\n住址：台北市大安區和平東路二段106號\n"
      "主訴：上課常常遲到，與同學相處緊張\n"
      "家庭與聯絡資料\n稱謂\n姓名\n電話\n父親\n王大明\n0912-345-678\n備註\n大明週末在家\n"
      "家系圖\n群組：王小明的家系圖\n聯絡人：王大明\n手機 0912-345-678\n"
      "下一步服務計畫\n每週一次個別會談\n與導師討論出席狀況\n"))
      << text;
  EXPECT_NE(text.find("\n講者備忘：王小明的父親王大明下週會來，電話 0933-111-222。"), std::string::npos) << text;
  EXPECT_NE(text.find("\nClick to edit the title text format\n"), std::string::npos) << "the master's text" << text;
}

// The slides and the speaker notes change where they hold personal data, run by run;
// every other part keeps its bytes.
TEST_F(PptxFixtureTest, OnlyPartsWithPersonalDataChangeAndLibreOfficeReadsTheResult) {
  const fs::path src = in / "case_slides.pptx";
  fs::copy_file(FIXTURE, src);
  const fs::path got = deid::mask_pptx(src, "case_slides.pptx", {}, run);

  const std::set<std::string> changed{"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/slide3.xml",
                                      "ppt/notesSlides/notesSlide1.xml"};
  const auto before = testpkg::read_zip(src), after = testpkg::read_zip(got);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].name);
    ASSERT_EQ(after[i].name, before[i].name);
    if (changed.contains(before[i].name)) {
      EXPECT_NE(after[i].data, before[i].data);
      for (const char* pii : {"王小明", "王大明", "A123456789", "0912-345", "0933", "和平東路"})
        EXPECT_EQ(after[i].data.find(pii), std::string::npos) << pii;
      continue;
    }
    EXPECT_EQ(after[i].data, before[i].data);
    EXPECT_EQ(after[i].crc, before[i].crc);
    EXPECT_EQ(after[i].method, before[i].method);
    EXPECT_EQ(after[i].comp_size, before[i].comp_size);
  }

  // The formatting of unchanged text: every run whose text did not change keeps its bytes.
  for (const std::string& part : changed) {
    SCOPED_TRACE(part);
    // The input as the XML writer writes it (an empty element <x></x> becomes <x/>).
    const std::string in_xml = deid::xml_bytes(*deid::Package(src).read_xml(part));
    const std::string out_xml = testpkg::read_part(got, part);
    const auto runs = [](const std::string& xml) {
      std::vector<std::string> out;
      for (std::size_t i = xml.find("<a:r>"); i != std::string::npos; i = xml.find("<a:r>", i + 1))
        out.push_back(xml.substr(i, xml.find("</a:r>", i) + 6 - i));
      return out;
    };
    const auto text = [](const std::string& run) {
      const std::size_t b = run.find("<a:t>"), e = run.find("</a:t>");
      return b == std::string::npos || e == std::string::npos ? std::string() : run.substr(b + 5, e - b - 5);
    };
    const auto rin = runs(in_xml), rout = runs(out_xml);
    ASSERT_EQ(rin.size(), rout.size());
    int kept = 0;
    for (std::size_t k = 0; k < rin.size(); ++k)
      if (text(rin[k]) == text(rout[k])) {
        EXPECT_EQ(rout[k], rin[k]);
        ++kept;
      }
    EXPECT_GT(kept, 0);
  }

  const std::string slide3 = testpkg::read_part(got, "ppt/slides/slide3.xml");
  EXPECT_NE(slide3.find("群組：［姓名］的家系圖"), std::string::npos) << slide3;

  const auto texts = testslides::texts_of({got}, tmp);
  if (!texts) GTEST_SKIP() << testslides::missing_tools() << ": output not read back";
  const std::string& t = texts->front();
  for (const char* gone : {"A123456789", "和平東路", "0912", "王大明", "大明週末", "王小明"})
    EXPECT_EQ(t.find(gone), std::string::npos) << "still \"" << gone << "\" in\n" << t;
  for (const char* kept : {"［姓名］個案服務摘要", "個案：［姓名］，國中二年級", "身分證字號 ［身分證］", "［姓名］週末在家",
                           "群組：［姓名］的家系圖", "下一步服務計畫", "與導師討論出席狀況"})
    EXPECT_NE(t.find(kept), std::string::npos) << "missing \"" << kept << "\" in\n" << t;
}

}  // namespace
