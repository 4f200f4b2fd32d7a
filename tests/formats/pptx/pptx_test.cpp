// Presentations: the text that read_pptx_text gives (slides in the order of the slide
// list, every paragraph of it, then notes and the other parts), what mask_pptx writes (the
// run rule, breaks and fields left in place, untouched parts byte for byte), and
// refused inputs. Every output is read back through LibreOffice and pdftotext.
#include "formats/pptx.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <functional>

#include "base/error.h"
#include "formats/format_table.h"
#include "formats_fixture.h"
#include "ooxml_builder.h"
#include "pptx_builder.h"
#include "slides_reader.h"
#include "tests/support/errors.h"

namespace {

using namespace testpptx;
using testslides::Expect;

std::string text_of(const fs::path& p) { return deid::to_utf8(deid::read_pptx_text(p)); }

using testfiles::message_of;

// The paragraphs of a slide part in document order (nested ones too), each written as its
// children: "r:text" for a run ("r[b]:text" when bold), "br", "fld:text"; joined by "|".
std::vector<std::string> paragraphs_of(const std::string& xml) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
  std::vector<std::string> out;
  for (pugi::xpath_node x : doc.select_nodes("//a:p")) {
    std::string s;
    for (pugi::xml_node c : x.node().children()) {
      const std::string_view name = c.name();
      std::string item;
      if (name == "a:r")
        item = std::string(c.child("a:rPr").attribute("b").as_bool() ? "r[b]:" : "r:") + c.child("a:t").text().get();
      else if (name == "a:br")
        item = "br";
      else if (name == "a:fld")
        item = std::string("fld:") + c.child("a:t").text().get();
      else
        continue;
      s += (s.empty() ? "" : "|") + item;
    }
    out.push_back(s);
  }
  return out;
}

class PptxTest : public FormatsTest {
 protected:
  fs::path write(const std::string& name, const Deck& deck) {
    const fs::path p = in / U8(name);
    write_pptx(p, deck);
    return p;
  }
  fs::path mask(const fs::path& src, const deid::Terms& config = {}) {
    return deid::mask_pptx(src, S(src.filename()), config, run);
  }
  // The last step of a test: LibreOffice must open every output; skips when it cannot be run.
  void read_back(const std::vector<Expect>& decks) {
    if (!testslides::expect_reads_all(decks, tmp))
      GTEST_SKIP() << testslides::missing_tools() << ": outputs not read back";
  }
};

// ---------------------------------------------------------------------------
// The text of a presentation

TEST_F(PptxTest, SlidesFollowTheSlideListNotTheirFileNames) {
  Deck deck;
  deck.slides = {slide(text_box(paras({"第一個檔案"}))), slide(text_box(paras({"第二個檔案"}))),
                 slide(text_box(paras({"第三個檔案"})))};
  deck.order = {2, 0, 1};
  const fs::path src = write("順序.pptx", deck);
  EXPECT_EQ(text_of(src), "第三個檔案\n第一個檔案\n第二個檔案");

  // LibreOffice shows the slides in the same order.
  const auto texts = testslides::texts_of({src}, tmp);
  if (!texts) GTEST_SKIP() << testslides::missing_tools();
  const std::string& t = texts->front();
  EXPECT_LT(t.find("第三個檔案"), t.find("第一個檔案")) << t;
  EXPECT_LT(t.find("第一個檔案"), t.find("第二個檔案")) << t;
}

// Every paragraph of each slide in document order: shapes, grouped shapes, table cells
// row by row (covered cells of merges included); empty paragraphs and shapes without
// text give nothing. A line break reads as LF and a field as its shown text. Speaker
// notes follow the slides.
TEST_F(PptxTest, TextIsEveryParagraphOfEverySlideThenTheNotes) {
  Deck deck;
  deck.slides = {
      slide(title(para(text_run("個案紀錄"))) + shape_without_text() + connector() +
            group(text_box(paras({"群組裡的字"}))) + chart_frame() +
            table({{cell("甲"), cell("乙", R"(gridSpan="2")"), cell("", R"(hMerge="1")")},
                   {cell("丙", R"(rowSpan="2")"), cell("丁"), cell("戊")},
                   {Cell{"", R"(vMerge="1")"}, cell("己"), cell("庚")}}) +
            text_box(para(text_run("第一行") + br() + text_run("第二行")) + para(text_run("第") + field("1") + text_run("頁")))),
      slide(""),  // no shapes at all: no frames
      slide(text_box(para("") + para(text_run("最後")))),
  };
  deck.notes = {{0, "備忘錄的字"}};
  EXPECT_EQ(text_of(write("frames.pptx", deck)),
            "個案紀錄\n群組裡的字\n甲\n乙\n丙\n丁\n戊\n己\n庚\n第一行\n第二行\n第1頁\n最後\n備忘錄的字");
}

TEST_F(PptxTest, PresentationWithoutSlides) {
  const fs::path src = write("空白.pptx", Deck{});
  EXPECT_EQ(text_of(src), "");
  const fs::path got = mask(src);
  EXPECT_EQ(slurp(got), slurp(src)) << "nothing to change: the package is copied as it was";
}

// ---------------------------------------------------------------------------
// Masking

// The run rule. Each case is one paragraph of the same text box, so one plan (with 王小明
// detected) serves them all.
TEST_F(PptxTest, RunRule) {
  struct Case {
    const char* what;
    std::string para;
    std::string want;  // as paragraphs_of writes it
  };
  const std::vector<Case> cases{
      {"a bold label run and a plain name run keep their formatting",
       para(text_run("聯絡人：", true) + text_run("王小明")), "r[b]:聯絡人：|r:［姓名］"},
      {"name, line break, phone: each replacement stays on its side of the break",
       para(text_run("王小明") + br() + text_run("0912345678")), "r:［姓名］|br|r:［電話］"},
      {"name and phone on either side of a kept word and a break stay on their sides",
       para(text_run("王小明") + br() + text_run("電話0912345678")), "r:［姓名］|br|r:電話［電話］"},
      {"a number split by a line break is one phone number", para(text_run("電話0912") + br() + text_run("345678")),
       "r:電話［電話］|br|r:"},
      {"a name split over two runs", para(text_run("個案王") + text_run("小明", true) + text_run("到校")), "r:個案［姓名］|r[b]:|r:到校"},
      {"a field stays where it is", para(text_run("家長王小明，第") + field("1") + text_run("頁")),
       "r:家長［姓名］，第|fld:1|r:頁"},
      {"a paragraph holding only a field is skipped", para(field("1")), "fld:1"},
      {"a paragraph holding only a line break is skipped", para(br()), "br"},
      {"a paragraph that does not change keeps its runs", para(text_run("今天", true) + text_run("天氣") + br() + text_run("很好")),
       "r[b]:今天|r:天氣|br|r:很好"},
  };
  std::string all;
  for (const Case& c : cases) all += c.para;
  const fs::path src = write("段落.pptx", Deck{{slide(text_box(all))}});
  const fs::path got = mask(src);

  const std::vector<std::string> ps = paragraphs_of(testpkg::read_part(got, slide_part(0)));
  ASSERT_EQ(ps.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ps[i], cases[i].want) << cases[i].what;

  read_back({{got,
              {"聯絡人：［姓名］", "電話［電話］", "個案［姓名］到校", "家長［姓名］，第1頁", "今天天氣"},
              {"王小明", "0912", "345678"}}});
}

// A number hard-wrapped into the next paragraph is masked in both paragraphs, and only
// there: a whole number and a room number sharing its first digits keep their own rule.
TEST_F(PptxTest, NumberWrappedIntoTheNextParagraphIsMaskedInBoth) {
  const fs::path src =
      write("分段.pptx", Deck{{slide(text_box(paras({"案母電話0912-345-", "678，請聯絡。", "另一支0912-888-999", "第0912室"})))}});
  const fs::path got = mask(src);
  EXPECT_EQ(paragraphs_of(testpkg::read_part(got, slide_part(0))),
            (std::vector<std::string>{"r:案母電話［電話］", "r:［電話］，請聯絡。", "r:另一支［電話］", "r:第0912室"}));
  read_back({{got, {"案母電話［電話］", "［電話］，請聯絡。"}, {"345", "678", "888"}}});
}

// A title placeholder and a grouped text box are masked; a name that stands only in the
// group (林美玲) enters the plan, so its given name 美玲 elsewhere is masked too.
TEST_F(PptxTest, PlaceholdersAndGroupedShapesAreMasked) {
  Deck deck;
  deck.slides = {slide(title(para(text_run("王小明個案報告"))) + group(text_box(paras({"王小明", "林美玲與社工會談"}))) +
                       body_placeholder(paras({"美玲今天請假", "王小明由母親陪同"})))};
  const fs::path src = write("標題.pptx", deck);
  EXPECT_NE(text_of(src).find("林美玲"), std::string::npos);
  const fs::path got = mask(src);

  EXPECT_EQ(paragraphs_of(testpkg::read_part(got, slide_part(0))),
            (std::vector<std::string>{"r:［姓名］個案報告", "r:［姓名］", "r:［姓名］與社工會談", "r:［姓名］今天請假",
                                      "r:［姓名］由母親陪同"}));
  read_back({{got, {"［姓名］個案報告", "［姓名］與社工會談", "［姓名］今天請假", "［姓名］由母親陪同"}, {"王小明", "美玲"}}});
}

// 陳美玲 stands only in a table cell on slide 2; the plan built from the whole
// presentation masks her given name in a text box on slide 1 and in another cell.
TEST_F(PptxTest, NameOnlyInATableCellIsMaskedEverywhere) {
  Deck deck;
  deck.slides = {slide(text_box(paras({"美玲今天到校，導師陪同"}))),
                 slide(title(para(text_run("基本資料"))) +
                       table({{cell("個案"), cell("陳美玲")}, {cell("備註"), cell("美玲已轉介輔導室")}}))};
  const fs::path got = mask(write("表格.pptx", deck));

  EXPECT_EQ(paragraphs_of(testpkg::read_part(got, slide_part(0))),
            std::vector<std::string>{"r:［姓名］今天到校，導師陪同"});
  EXPECT_EQ(paragraphs_of(testpkg::read_part(got, slide_part(1))),
            (std::vector<std::string>{"r:基本資料", "r:個案", "r:［姓名］", "r:備註", "r:［姓名］已轉介輔導室"}));
  read_back({{got, {"［姓名］今天到校", "［姓名］已轉介輔導室", "基本資料"}, {"美玲"}}});
}

// Every cell of a merge is visited with its own text frame, covered ones included.
TEST_F(PptxTest, MergedAndCoveredCellsAreMasked) {
  Deck deck;
  deck.slides = {slide(table({{cell("個案"), cell("王小明", R"(gridSpan="2")"), cell("王小明舊資料", R"(hMerge="1")")},
                              {cell("手機0912345678", R"(rowSpan="2")"), cell("甲"), cell("乙")},
                              {cell("0933111222", R"(vMerge="1")"), cell("丙"), cell("丁")}}))};
  const fs::path src = write("合併.pptx", deck);
  EXPECT_EQ(text_of(src), "個案\n王小明\n王小明舊資料\n手機0912345678\n甲\n乙\n0933111222\n丙\n丁");
  const fs::path got = mask(src);
  EXPECT_EQ(paragraphs_of(testpkg::read_part(got, slide_part(0))),
            (std::vector<std::string>{"r:個案", "r:［姓名］", "r:［姓名］舊資料", "r:手機［電話］", "r:甲", "r:乙",
                                      "r:［電話］", "r:丙", "r:丁"}));
  read_back({{got, {"［姓名］", "手機［電話］"}, {"王小明", "0912", "0933"}}});
}

// Only parts that change are written (here a slide and the speaker notes holding the
// name); every other part keeps its stored bytes and its place.
TEST_F(PptxTest, PartsThatDoNotChangeKeepTheirBytes) {
  Deck deck;
  deck.slides = {slide(text_box(paras({"今天天氣很好"}))), slide(""),
                 slide(text_box(paras({"個案王小明來訪", "沒有變動的段落"})))};
  deck.notes = {{2, "王小明的家訪備忘"}, {0, "王小明另案"}};
  const fs::path src = write("不變.pptx", deck);
  EXPECT_EQ(text_of(src), "今天天氣很好\n個案王小明來訪\n沒有變動的段落\n王小明另案\n王小明的家訪備忘");
  const fs::path got = mask(src);

  const auto before = testpkg::read_zip(src), after = testpkg::read_zip(got);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].name);
    EXPECT_EQ(after[i].name, before[i].name);
    if (before[i].name == slide_part(2) || before[i].name == notes_part(2) || before[i].name == notes_part(0)) {
      EXPECT_NE(after[i].data, before[i].data);
      continue;
    }
    EXPECT_EQ(after[i].data, before[i].data);
    EXPECT_EQ(after[i].crc, before[i].crc);
    EXPECT_EQ(after[i].method, before[i].method);
    EXPECT_EQ(after[i].comp_size, before[i].comp_size);
  }
  EXPECT_EQ(paragraphs_of(testpkg::read_part(got, slide_part(2))),
            (std::vector<std::string>{"r:個案［姓名］來訪", "r:沒有變動的段落"}));
  EXPECT_NE(testpkg::read_part(got, notes_part(2)).find("［姓名］的家訪備忘"), std::string::npos);
  read_back({{got, {"今天天氣很好", "個案［姓名］來訪", "沒有變動的段落"}, {"王小明"}}});
}

TEST_F(PptxTest, OutputFileNameIsMaskedAndTheInputLeftAlone) {
  const fs::path src = write("王小明簡報.pptx", Deck{{slide(text_box(paras({"個案王小明"})))}});
  const std::string before = slurp(src);
  const fs::path got = mask(src);
  EXPECT_EQ(got, out / U8("OOO簡報.pptx"));
  EXPECT_EQ(slurp(src), before);
  EXPECT_EQ(outdir_entries(), std::vector<std::string>{"OOO簡報.pptx"});
}

// The configured pairs reach the plan: with only_config, a nickname that no detection
// finds is masked on every slide, and the patterns still mask phone numbers.
TEST_F(PptxTest, ConfiguredPairsAreMaskedOnEverySlide) {
  run.options.configured_terms_only = true;
  Deck deck;
  deck.slides = {slide(text_box(paras({"阿明今天到校"}))), slide(text_box(paras({"阿明的電話0912345678"})))};
  const fs::path got = mask(write("設定.pptx", deck), pairs({{U"阿明", U"當事人甲"}}));
  EXPECT_EQ(paragraphs_of(testpkg::read_part(got, slide_part(0))), std::vector<std::string>{"r:當事人甲今天到校"});
  EXPECT_EQ(paragraphs_of(testpkg::read_part(got, slide_part(1))),
            std::vector<std::string>{"r:當事人甲的電話［電話］"});
  read_back({{got, {"當事人甲今天到校", "當事人甲的電話［電話］"}, {"阿明", "0912"}}});
}

// Slides whose namespaces are bound to other prefixes (or to the default namespace).
TEST_F(PptxTest, NamespacePrefixesOfTheSlide) {
  std::string s = slide(text_box(para(text_run("個案王小明") + br() + text_run("來訪"))) +
                        table({{cell("姓名"), cell("王小明")}}));
  const auto rename = [&](const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  };
  rename("<p:", "<pml:");
  rename("</p:", "</pml:");
  rename("xmlns:p=", "xmlns:pml=");
  rename("<a:", "<");
  rename("</a:", "</");
  rename("xmlns:a=", "xmlns=");
  const fs::path src = write("前綴.pptx", Deck{{s}});
  EXPECT_EQ(text_of(src), "個案王小明\n來訪\n姓名\n王小明");
  const fs::path got = mask(src);
  const std::string xml = testpkg::read_part(got, slide_part(0));
  EXPECT_EQ(xml.find("王小明"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<t>個案［姓名］</t>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<t>來訪</t>"), std::string::npos) << xml;
  read_back({{got, {"個案［姓名］", "來訪"}, {"王小明"}}});
}

// ---------------------------------------------------------------------------
// Refused inputs: a clear message, and nothing left in the output folder

TEST_F(PptxTest, BadInputsAreRefusedWithTheirMessageAndNoOutput) {
  struct BadInput {
    const char* what;
    const char* message;  // a part of the message the user sees
    std::function<void(const fs::path&)> write;
  };
  const Deck ok{{slide(text_box(paras({"個案王小明"})))}};
  const std::vector<BadInput> cases{
      {"a text file named .pptx", "不是有效的 Office 文件", [](const fs::path& p) { spit(p, "王小明 0912345678\n"); }},
      {"a Word document named .pptx", "這不是 PowerPoint 簡報",
       [](const fs::path& p) { testpkg::write_docx(p, "<w:p><w:r><w:t>王小明</w:t></w:r></w:p>"); }},
      {"an encrypted presentation (OLE compound file)", "加密",
       [](const fs::path& p) {
         spit(p, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\x5A') + "EncryptedPackage");
       }},
      {"a zip without a presentation", "缺少 ppt/presentation.xml",
       [](const fs::path& p) { testpkg::write_zip(p, {{"readme.txt", "王小明"}}); }},
      {"malformed slide XML", "XML 格式錯誤",
       [&](const fs::path& p) {
         auto entries = pptx_entries(ok);
         for (auto& e : entries)
           if (e.name == slide_part(0)) e.data.erase(e.data.find("</a:r>"), 6);
         testpkg::write_zip(p, entries);
       }},
      {"a slide list pointing to a missing slide", "找不到對應的投影片",
       [&](const fs::path& p) {
         auto entries = pptx_entries(ok);
         std::erase_if(entries, [](const testpkg::Entry& e) { return e.name == slide_part(0); });
         testpkg::write_zip(p, entries);
       }},
      {"a slide list pointing to a part that is not a slide", "不是投影片",
       [&](const fs::path& p) {
         auto entries = pptx_entries(ok);
         for (auto& e : entries)
           if (e.name == "ppt/_rels/presentation.xml.rels")
             e.data.replace(e.data.find("slides/slide1.xml"), 17, "theme/theme1.xml");
         testpkg::write_zip(p, entries);
       }},
  };
  for (const BadInput& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path src = in / "簡報.pptx";
    c.write(src);
    const std::string before = slurp(src);
    const std::string scan_msg = message_of([&] { deid::read_pptx_text(src); });
    EXPECT_NE(scan_msg.find(c.message), std::string::npos) << scan_msg;
    const std::string msg = message_of([&] { mask(src); });
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    EXPECT_TRUE(outdir_entries().empty()) << "left in the output folder: " << ::testing::PrintToString(outdir_entries());
    EXPECT_EQ(slurp(src), before) << "the input was changed";
    fs::remove(src);
  }
}

}  // namespace
