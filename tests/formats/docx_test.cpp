// Word documents: the text that read_docx_text gives, and what do_docx writes. Every
// output is also read back by LibreOffice.
#include "formats/docx.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/error.h"
#include "formats/format_table.h"
#include "formats_fixture.h"
#include "libreoffice.h"
#include "ooxml_builder.h"

namespace {

using testpkg::Part;

const Part IMAGE{"word/media/image1.png", "", "image", "rIdImg1", testpkg::tiny_png(), false};

std::string text_of(const fs::path& p) { return deid::to_utf8(deid::read_docx_text(p).first); }

std::string join(const std::vector<std::string>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) out += (i ? "\n" : "") + pieces[i];
  return out;
}

// The bytes between <w:body> and </w:body> of a document's main part.
std::string body_bytes(const fs::path& docx) {
  const std::string doc = testpkg::read_part(docx, "word/document.xml");
  const std::size_t a = doc.find("<w:body>"), b = doc.rfind("</w:body>");
  if (a == std::string::npos || b == std::string::npos) return "(no body) " + doc;
  return doc.substr(a + 8, b - a - 8);
}

std::string p(std::string_view runs) { return "<w:p>" + std::string(runs) + "</w:p>"; }
std::string r(std::string_view text, std::string_view rpr = "") {
  return "<w:r>" + (rpr.empty() ? std::string() : "<w:rPr>" + std::string(rpr) + "</w:rPr>") + "<w:t>" +
         std::string(text) + "</w:t></w:r>";
}
std::string tc(std::string_view content, std::string_view tcpr = "") {
  return "<w:tc>" + (tcpr.empty() ? std::string() : "<w:tcPr>" + std::string(tcpr) + "</w:tcPr>") +
         std::string(content) + "</w:tc>";
}
std::string tr(std::string_view cells) { return "<w:tr>" + std::string(cells) + "</w:tr>"; }
std::string tbl(int cols, std::string_view rows) {
  std::string grid;
  for (int i = 0; i < cols; ++i) grid += "<w:gridCol w:w=\"2000\"/>";
  return "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>" + grid + "</w:tblGrid>" +
         std::string(rows) + "</w:tbl>";
}
const std::string SPAN3 = "<w:gridSpan w:val=\"3\"/>";
const std::string SPAN2 = "<w:gridSpan w:val=\"2\"/>";
const std::string V_RESTART = "<w:vMerge w:val=\"restart\"/>";
const std::string V_CONTINUE = "<w:vMerge/>";

const deid::Terms NAME = pairs({{U"王小明", U"［姓名］"}});

class DocxTest : public FormatsTest {};

// ---------------------------------------------------------------------------
// The text

// Body paragraphs first, then the cells of the body tables row by row as the rows report
// them: a cell spanning columns once per column, a cell merged down in place of each
// position under it. Nested tables and block-level content controls are not read.
TEST_F(DocxTest, TextIsBodyParagraphsThenReportedCells) {
  const std::string table1 = tbl(
      3, tr(tc(p(r("甲")), V_RESTART) + tc(p(r("乙"))) + tc(p(r("丙")))) +
             tr(tc("<w:p/>", V_CONTINUE) + tc(p(r("丁一")) + p(r("丁二"))) + tc(p(r("戊")))) +
             tr(tc(p(r("合併")), SPAN3)) +
             tr(tc(p(r("己")) + tbl(1, tr(tc(p(r("巢狀表格"))))) + "<w:p/>") + tc("<w:p/>", SPAN2)));
  const std::string body =
      p(r("第一段")) + table1 + "<w:p/>" +
      "<w:sdt><w:sdtPr/><w:sdtContent>" + p(r("區塊控制項")) + "</w:sdtContent></w:sdt>" + p(r("第三段")) +
      tbl(1, tr(tc(p(r("表二"))))) + "<w:sectPr/>";
  const fs::path src = in / "a.docx";
  testpkg::write_docx(src, body);
  EXPECT_EQ(text_of(src), join({"第一段", "", "第三段",                    // body paragraphs
                                "甲", "乙", "丙", "甲", "丁一\n丁二", "戊",  // vMerge: the top cell again
                                "合併", "合併", "合併",                      // gridSpan 3
                                "己\n", "", "",                              // nested table not read
                                "表二"}));
}

TEST_F(DocxTest, TextOfRuns) {
  struct Case {
    const char* name;
    std::string runs;
    const char* text;
  } cases[] = {
      {"tab", "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r>", "a\tb"},
      {"line breaks", "<w:r><w:t>a</w:t><w:br/><w:t>b</w:t><w:cr/><w:t>c</w:t></w:r>", "a\nb\nc"},
      {"page and column breaks are not text",
       "<w:r><w:t>a</w:t><w:br w:type=\"page\"/><w:t>b</w:t><w:br w:type=\"column\"/><w:br "
       "w:type=\"textWrapping\"/></w:r>",
       "ab\n"},
      {"non-breaking hyphen", "<w:r><w:t>02</w:t><w:noBreakHyphen/><w:t>1234</w:t></w:r>", "02-1234"},
      {"blanks kept", "<w:r><w:t xml:space=\"preserve\"> a  b </w:t></w:r>", " a  b "},
      {"several runs", r("王") + r("小", "<w:b/>") + r("明", "<w:i/>"), "王小明"},
      {"hyperlink, insertion, move, smart tag, content control, custom XML; not a simple field's result",
       "<w:hyperlink w:anchor=\"x\">" + r("一") + "</w:hyperlink><w:ins w:id=\"1\" w:author=\"a\">" + r("二") +
           "</w:ins><w:moveTo w:id=\"2\" w:author=\"a\">" + r("三") + "</w:moveTo><w:smartTag w:element=\"x\">" +
           r("四") + "</w:smartTag><w:sdt><w:sdtPr><w:alias w:val=\"控制項\"/></w:sdtPr><w:sdtContent>" + r("五") +
           "</w:sdtContent></w:sdt><w:fldSimple w:instr=\" PAGE \">" + r("六") + "</w:fldSimple><w:customXml>" +
           r("七") + "</w:customXml>",
       "一二三四五七"},
      {"tracked deletion is not text",
       r("留") + "<w:del w:id=\"1\" w:author=\"a\"><w:r><w:delText>刪</w:delText></w:r></w:del>", "留"},
      {"field code is not text",
       "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r><w:r><w:fldChar "
       "w:fldCharType=\"separate\"/></w:r>" +
           r("3") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>",
       "3"},
      {"text box is not the paragraph's text",
       r("本文") + "<w:r><w:pict><w:txbxContent>" + p(r("文字方塊")) + "</w:txbxContent></w:pict></w:r>", "本文"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path src = in / "a.docx";
    testpkg::write_docx(src, p(c.runs));
    EXPECT_EQ(text_of(src), c.text);
  }
}

// ---------------------------------------------------------------------------
// The paragraph rule

struct RuleCase {
  const char* name;
  std::string in, want;  // a paragraph before and after masking
  std::vector<std::string> present, absent;  // in LibreOffice's text of the output
};

std::vector<RuleCase> rule_cases() {
  const std::string del_attrs = " w:id=\"2\" w:author=\"社工\" w:date=\"2024-01-02T03:04:05Z\"";
  const std::string pic = testpkg::inline_picture("rIdImg1");
  return {
      {"bold field word and plain name become one bold run and an empty plain run",
       "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>" + r("姓名：", "<w:b/>") + r("王小明") + "</w:p>",
       "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>姓名：［姓名］</w:t></w:r><w:r/></w:p>",
       {"姓名：［姓名］"}, {"王小明"}},
      {"name in a run of its own between two runs",
       p(r("今天") + r("王小明", "<w:i/><w:color w:val=\"FF0000\"/>") + r("來電", "<w:u w:val=\"single\"/>")),
       p("<w:r><w:t>今天［姓名］來電</w:t></w:r><w:r><w:rPr><w:i/><w:color w:val=\"FF0000\"/></w:rPr></w:r>"
         "<w:r><w:rPr><w:u w:val=\"single\"/></w:rPr></w:r>"),
       {"今天［姓名］來電"}, {"王小明"}},
      {"phone number over bold and plain runs", p(r("電話：0912-", "<w:b/>") + r("345-678")),
       p("<w:r><w:rPr><w:b/></w:rPr><w:t>電話：［電話］</w:t></w:r><w:r/>"), {"電話：［電話］"}, {"0912", "345"}},
      {"tabs and line breaks move into the first run",
       p("<w:r><w:t>王小明</w:t><w:tab/><w:t xml:space=\"preserve\"> 住院</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:br/>"
         "<w:t>電話0912345678</w:t></w:r>"),
       p("<w:r><w:t>［姓名］</w:t><w:tab/><w:t xml:space=\"preserve\"> 住院</w:t><w:br/><w:t>電話［電話］</w:t></w:r>"
         "<w:r><w:rPr><w:b/></w:rPr></w:r>"),
       {"［姓名］\t 住院", "電話［電話］"}, {"王小明", "0912345678"}},
      {"blanks at either end of the new text are preserved",
       p("<w:r><w:t xml:space=\"preserve\">  王小明</w:t></w:r><w:r><w:t>說</w:t></w:r><w:r><w:t "
         "xml:space=\"preserve\"> </w:t></w:r>"),
       p("<w:r><w:t xml:space=\"preserve\">  ［姓名］說 </w:t></w:r><w:r/><w:r/>"), {"  ［姓名］說 "}, {"王小明"}},
      {"runs in a hyperlink, an insertion, a smart tag, a content control and a field are emptied",
       p(r("聯絡人") + "<w:hyperlink w:anchor=\"top\">" + r("王", "<w:rStyle w:val=\"Hyperlink\"/>") +
         "</w:hyperlink><w:ins" + del_attrs + ">" + r("小") + "</w:ins><w:smartTag w:uri=\"urn:x\" w:element=\"place\">" +
         r("明") + "</w:smartTag><w:sdt><w:sdtPr><w:alias w:val=\"稱謂\"/></w:sdtPr><w:sdtContent>" + r("先生") +
         "</w:sdtContent></w:sdt>"),
       p("<w:r><w:t>聯絡人［姓名］先生</w:t></w:r><w:hyperlink w:anchor=\"top\"><w:r><w:rPr><w:rStyle "
         "w:val=\"Hyperlink\"/></w:rPr></w:r></w:hyperlink><w:ins" +
         del_attrs +
         "><w:r/></w:ins><w:smartTag w:uri=\"urn:x\" w:element=\"place\"><w:r/></w:smartTag><w:sdt><w:sdtPr><w:alias "
         "w:val=\"稱謂\"/></w:sdtPr><w:sdtContent><w:r/></w:sdtContent></w:sdt>"),
       {"聯絡人［姓名］先生"}, {"王", "小明"}},
      {"tracked deletion of a phone number in a changed paragraph",
       p(r("王小明來電") + "<w:del" + del_attrs + "><w:r><w:delText>0912345678</w:delText></w:r></w:del>"),
       p("<w:r><w:t>［姓名］來電</w:t></w:r><w:del" + del_attrs +
         "><w:r><w:delText xml:space=\"preserve\">［電話］</w:delText></w:r></w:del>"),
       {"［姓名］來電"}, {"王小明", "0912345678"}},
      {"tracked deletion of a name split over two runs, the paragraph's own text unchanged",
       p(r("訪視紀錄") + "<w:del" + del_attrs + "><w:r><w:delText>王小</w:delText></w:r><w:r><w:rPr><w:b/></w:rPr>" +
         "<w:delText>明</w:delText></w:r></w:del>"),
       p(r("訪視紀錄") + "<w:del" + del_attrs +
         "><w:r><w:delText xml:space=\"preserve\">［姓名］</w:delText></w:r><w:r><w:rPr><w:b/></w:rPr><w:delText>"
         "</w:delText></w:r></w:del>"),
       {"訪視紀錄"}, {"王小", "明"}},
      {"tracked move: the text at the old place is masked like a deletion",
       p(r("搬移") + "<w:moveFrom" + del_attrs + ">" + r("王小明") + "</w:moveFrom>"),
       p(r("搬移") + "<w:moveFrom" + del_attrs + "><w:r><w:t xml:space=\"preserve\">［姓名］</w:t></w:r></w:moveFrom>"),
       {"搬移"}, {"王小明"}},
      {"a simple field's shown result is masked in place, the field kept",
       p(r("案主") + "<w:fldSimple w:instr=\" MERGEFIELD 案主 \">" + r("王小明") + "</w:fldSimple>"),
       p(r("案主") + "<w:fldSimple w:instr=\" MERGEFIELD 案主 \"><w:r><w:t>［姓名］</w:t></w:r></w:fldSimple>"), {"案主"},
       {"王小明"}},
      {"a picture in a run of a changed paragraph stays",
       p(r("照片：") + "<w:r>" + pic + "<w:t>王小明</w:t></w:r>"),
       p("<w:r><w:t>照片：［姓名］</w:t></w:r><w:r>" + pic + "</w:r>"), {"照片：［姓名］"}, {"王小明"}},
  };
}

// Each paragraph is masked in a document of its own, with the plan {王小明} (and its
// given name 小明) and the patterns; no automatic detection.
TEST_F(DocxTest, ParagraphRule) {
  run.options.configured_terms_only = true;
  std::vector<testlo::Expect> read_back;
  int i = 0;
  for (const RuleCase& c : rule_cases()) {
    SCOPED_TRACE(c.name);
    const std::string name = "case" + std::to_string(++i) + ".docx";
    const fs::path src = in / name;
    testpkg::write_docx(src, c.in, {IMAGE});
    const fs::path got = deid::mask_docx(src, name, NAME, run);
    EXPECT_EQ(got, out / name);
    EXPECT_EQ(body_bytes(got), c.want);
    read_back.push_back({got, c.present, c.absent});
  }
  EXPECT_EQ(outdir_entries().size(), read_back.size()) << "temporary files left in the output folder";
  testlo::expect_reads_all(read_back, tmp);
}

// A paragraph whose text does not change keeps its bytes, whatever it holds; a document
// in which nothing changes is copied whole, document.xml included.
TEST_F(DocxTest, UnchangedParagraphsKeepTheirBytes) {
  run.options.configured_terms_only = true;
  const std::string quiet =
      "<w:p w14:paraId=\"1A2B3C4D\"><w:pPr><w:pStyle w:val=\"Heading1\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId "
      "w:val=\"0\"/></w:numPr></w:pPr><w:bookmarkStart w:id=\"0\" w:name=\"top\"/><w:r><w:rPr><w:b/></w:rPr><w:t "
      "xml:space=\"preserve\">沒有個資 </w:t></w:r><w:hyperlink w:anchor=\"top\">" +
      r("連結") + "</w:hyperlink><w:bookmarkEnd w:id=\"0\"/><w:r><w:tab/></w:r></w:p>";
  const fs::path same = in / "same.docx";
  testpkg::write_docx(same, quiet + "<w:sectPr/>");
  const fs::path got_same = deid::mask_docx(same, "same.docx", NAME, run);
  const auto a = testpkg::read_zip(same), b = testpkg::read_zip(got_same);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(a[k].name, b[k].name);
    EXPECT_TRUE(a[k].data == b[k].data) << a[k].name;
    EXPECT_EQ(a[k].crc, b[k].crc) << a[k].name;
  }

  // Beside a changed paragraph, in the body and in a table.
  const fs::path mixed = in / "mixed.docx";
  testpkg::write_docx(mixed, quiet + p(r("王小明")) + tbl(2, tr(tc(quiet) + tc(p(r("王小明"))))));
  const fs::path got_mixed = deid::mask_docx(mixed, "mixed.docx", NAME, run);
  const std::string body = body_bytes(got_mixed);
  EXPECT_EQ(count(body, quiet), 2u) << body;
  EXPECT_EQ(count(body, "王小明"), 0u) << body;
  testlo::expect_reads_all({{got_same, {"沒有個資 連結"}, {}}, {got_mixed, {"沒有個資 連結", "［姓名］"}, {"王小明"}}}, tmp);
}

// Non-text content of the runs of a changed paragraph stays: page breaks, note marks,
// field characters with their codes.
TEST_F(DocxTest, NonTextContentOfChangedRunsStays) {
  run.options.configured_terms_only = true;
  const std::string fld =
      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> DATE "
      "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
      r("2024/1/2") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  const fs::path src = in / "a.docx";
  testpkg::write_docx(src, p("<w:r><w:t>王小明</w:t><w:br w:type=\"page\"/><w:t>續</w:t></w:r>" + fld) + p(r("第二頁")));
  const fs::path got = deid::mask_docx(src, "a.docx", NAME, run);
  const std::string body = body_bytes(got);
  EXPECT_EQ(count(body, "<w:br w:type=\"page\"/>"), 1u) << body;
  EXPECT_EQ(count(body, "<w:fldChar "), 3u) << body;
  EXPECT_EQ(count(body, "> DATE </w:instrText>"), 1u) << body;
  EXPECT_EQ(count(body, "［姓名］續2024/1/2"), 1u) << body;
  testlo::expect_reads(got, tmp, {"［姓名］續", "第二頁"}, {"王小明"});
}

// ---------------------------------------------------------------------------
// Tables

// A cell spanning three columns is read three times but shows its masked text once; a
// cell merged down is masked where it stands, and the position under it stays empty.
TEST_F(DocxTest, MergedCellsAreMaskedOnce) {
  for (const deid::MaskStyle style : {deid::MaskStyle::label, deid::MaskStyle::code}) {
    SCOPED_TRACE(deid::style_name(style));
    deid::Run run(deid::Options{.style = style}, out);
    const std::string body = tbl(3, tr(tc(p(r("家屬") + r("王小明", "<w:b/>")), SPAN3)) +
                                        tr(tc(p(r("王小明")), V_RESTART) + tc(p(r("電話"))) + tc(p(r("0912345678")))) +
                                        tr(tc("<w:p/>", V_CONTINUE) + tc(p(r("備註"))) + tc(p(r("無"))))) +
                             "<w:sectPr/>";
    const std::string name = std::string(deid::style_name(style)) + ".docx";
    const fs::path src = in / name;
    testpkg::write_docx(src, body);
    EXPECT_EQ(text_of(src), join({"家屬王小明", "家屬王小明", "家屬王小明", "王小明", "電話", "0912345678", "王小明",
                                  "備註", "無"}));
    run.options.configured_terms_only = true;
    const fs::path got = deid::mask_docx(src, name, NAME, run);
    const std::string mask = style == deid::MaskStyle::code ? "甲" : "［姓名］";
    const std::string want =
        tbl(3, tr(tc("<w:p><w:r><w:t>家屬" + mask + "</w:t></w:r><w:r><w:rPr><w:b/></w:rPr></w:r></w:p>", SPAN3)) +
                   tr(tc(p(r(mask)), V_RESTART) + tc(p(r("電話"))) + tc(p(r("［電話］")))) +
                   tr(tc("<w:p/>", V_CONTINUE) + tc(p(r("備註"))) + tc(p(r("無"))))) +
        "<w:sectPr/>";
    EXPECT_EQ(body_bytes(got), want);
    const auto text = testlo::text_of(got, tmp);
    if (text) {
      EXPECT_EQ(count(*text, "家屬" + mask), 1u) << *text;
      EXPECT_EQ(count(*text, mask), 2u) << *text;
      EXPECT_EQ(count(*text, "王小明"), 0u) << *text;
    }
  }
}

// One plan for the whole document: a name detected in the body (and its given name) is
// masked in the table cells too; a name written after a label in the cell before it is
// detected across the line feed between the two cells.
TEST_F(DocxTest, OnePlanForBodyAndTables) {
  const std::string body = p(r("個案姓名：") + r("陳志明", "<w:b/>") + r("，今日由社工訪視。")) +
                           p(r("志明表示想回學校。")) +
                           tbl(2, tr(tc(p(r("聯絡人"))) + tc(p(r("陳志明")))) + tr(tc(p(r("姓名"))) + tc(p(r("林淑芬")))) +
                                      tr(tc(p(r("電話"))) + tc(p(r("02-2345-6789"))))) +
                           "<w:sectPr/>";
  const fs::path src = in / "個案.docx";
  testpkg::write_docx(src, body);
  const fs::path got = deid::mask_docx(src, "個案.docx", {}, run);
  const std::string doc = testpkg::read_part(got, "word/document.xml");
  for (const char* pii : {"陳志明", "志明", "林淑芬", "2345"}) EXPECT_EQ(count(doc, pii), 0u) << pii << " in " << doc;
  EXPECT_EQ(count(doc, "［姓名］"), 4u) << doc;
  testlo::expect_reads(got, tmp, {"個案姓名：［姓名］，今日由社工訪視。", "［姓名］表示想回學校。", "［電話］"},
                       {"陳志明", "志明", "林淑芬", "2345"});
}

// ---------------------------------------------------------------------------
// What is not read stays

TEST_F(DocxTest, HeadersFootersNotesNestedTablesAndTextBoxesStay) {
  const auto part = [](const char* root, std::string_view inner) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:" + std::string(root) + " xmlns:w=\"" +
           std::string(testpkg::W_NS) + "\">" + std::string(inner) + "</w:" + root + ">";
  };
  const std::string ct = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
  const std::vector<Part> parts{
      {"word/header1.xml", ct + "header+xml", "header", "rIdH", part("hdr", p(r("頁首：王小明"))), true},
      {"word/footer1.xml", ct + "footer+xml", "footer", "rIdF", part("ftr", p(r("頁尾：王小明 0912-345-678"))), true},
      {"word/footnotes.xml", ct + "footnotes+xml", "footnotes", "rIdN",
       part("footnotes", "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
                         "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:continuationSeparator/>"
                         "</w:r></w:p></w:footnote><w:footnote w:id=\"1\">" +
                             p("<w:r><w:footnoteRef/></w:r>" + r("註：王小明的母親")) + "</w:footnote>"),
       true},
      {"docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml", "", "",
       "<?xml version=\"1.0\"?><cp:coreProperties "
       "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>王小明的紀錄</dc:title></cp:coreProperties>",
       true},
  };
  const std::string textbox = "<w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\" style=\"width:100pt;"
                              "height:30pt\"><v:textbox><w:txbxContent>" +
                              p(r("方塊：王小明")) + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
  const std::string body =
      p(r("個案王小明") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r>") + p(r("另見") + textbox) +
      "<w:sdt><w:sdtPr/><w:sdtContent>" + p(r("區塊：王小明")) + "</w:sdtContent></w:sdt>" +
      tbl(1, tr(tc(p(r("王小明")) + tbl(1, tr(tc(p(r("巢狀：王小明"))))) + "<w:p/>"))) +
      "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/><w:footerReference w:type=\"default\" "
      "r:id=\"rIdF\"/></w:sectPr>";
  const fs::path src = in / "a.docx";
  testpkg::write_docx(src, body, parts);
  const fs::path got = deid::mask_docx(src, "a.docx", NAME, run);

  for (const Part& q : parts) EXPECT_EQ(testpkg::read_part(got, q.name), q.data) << q.name;
  const std::string doc = body_bytes(got);
  EXPECT_EQ(count(doc, "個案［姓名］</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r>"), 1u) << doc;
  for (const char* kept : {"方塊：王小明", "區塊：王小明", "巢狀：王小明"}) EXPECT_EQ(count(doc, kept), 1u) << kept;
  EXPECT_EQ(count(doc, "<w:tc><w:p><w:r><w:t>［姓名］</w:t></w:r></w:p>"), 1u) << doc;
  testlo::expect_reads(got, tmp, {"個案［姓名］", "巢狀：王小明"});
}

// ---------------------------------------------------------------------------
// Documents and file names

TEST_F(DocxTest, OutputFileNameIsMasked) {
  const fs::path src = in / U8("王小明紀錄.docx");
  testpkg::write_docx(src, p(r("王小明")));
  const std::string before = slurp(src);
  const fs::path got = deid::mask_docx(src, "王小明紀錄.docx", NAME, run);
  EXPECT_EQ(got, out / U8("OOO紀錄.docx"));
  run.options.mask_file_names = false;
  const fs::path kept = deid::mask_docx(src, "王小明紀錄.docx", NAME, run);
  EXPECT_EQ(kept, out / U8("王小明紀錄.docx"));
  EXPECT_EQ(slurp(src), before);
  testlo::expect_reads_all({{got, {"［姓名］"}, {"王小明"}}, {kept, {"［姓名］"}, {"王小明"}}}, tmp);
}

// Written beside its input under the same name, an output does not replace the input.
TEST_F(DocxTest, OutputBesideItsInputDoesNotReplaceIt) {
  const fs::path src = in / "紀錄.docx";
  testpkg::write_docx(src, p(r("王小明")));
  const std::string before = slurp(src);
  run.output_folder = in;
  const fs::path got = deid::mask_docx(src, "紀錄.docx", NAME, run);
  EXPECT_NE(got, src);
  EXPECT_EQ(slurp(src), before);
  EXPECT_EQ(body_bytes(got), p(r("［姓名］")));
}

// No text: the plan comes from the empty text, nothing changes, the package is copied
// whole, and the file name is still masked by the names detected in it.
TEST_F(DocxTest, DocumentWithoutText) {
  const fs::path src = in / "a.docx";
  testpkg::write_docx(src, "<w:p/><w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr></w:p><w:sectPr/>");
  EXPECT_EQ(text_of(src), "\n");
  const fs::path got = deid::mask_docx(src, "陳大文訪視紀錄.docx", {}, run);
  EXPECT_EQ(got, out / U8("OOO訪視紀錄.docx"));
  EXPECT_EQ(slurp(got), slurp(src)) << "nothing changed, yet the package was rewritten";
  EXPECT_TRUE(testlo::text_of(got, tmp) || testlo::soffice().empty());
}

// The handler follows the document's own namespace prefix (or none) and the Strict
// namespace, and writes new elements with that prefix.
TEST_F(DocxTest, NamespacePrefixes) {
  struct Case {
    const char* name;
    const char* prefix;
    std::string_view ns;
  } cases[] = {
      {"other prefix", "x:", testpkg::W_NS},
      {"default namespace", "", testpkg::W_NS},
      {"strict", "w:", "http://purl.oclc.org/ooxml/wordprocessingml/main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string w = c.prefix;
    const std::string xmlns = w.empty() ? "xmlns" : "xmlns:" + w.substr(0, w.size() - 1);
    const std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + w + "document " + xmlns + "=\"" +
                            std::string(c.ns) + "\"><" + w + "body><" + w + "p><" + w + "r><" + w + "t>姓名：</" + w +
                            "t></" + w + "r><" + w + "r><" + w + "tab/><" + w + "t>王小明</" + w + "t></" + w + "r></" +
                            w + "p></" + w + "body></" + w + "document>";
    const fs::path src = in / "a.docx";
    testpkg::write_zip(src, testpkg::docx_entries(doc));
    EXPECT_EQ(text_of(src), "姓名：\t王小明");
    const fs::path got = deid::mask_docx(src, "a.docx", NAME, run);
    std::string want = doc;
    want.replace(want.find("<" + w + "r><" + w + "t>姓名："),
                 ("<" + w + "r><" + w + "t>姓名：</" + w + "t></" + w + "r><" + w + "r><" + w + "tab/><" + w + "t>王小明</" +
                  w + "t></" + w + "r>")
                     .size(),
                 "<" + w + "r><" + w + "t>姓名：</" + w + "t><" + w + "tab/><" + w + "t>［姓名］</" + w + "t></" + w +
                     "r><" + w + "r/>");
    EXPECT_EQ(testpkg::read_part(got, "word/document.xml"), want);
    fs::remove(got);
  }
}

// A pre-read document is written from what was read: the source path (here the old
// file that was converted) is not opened.
TEST_F(DocxTest, PreReadDocument) {
  const fs::path converted = in / "converted.docx";
  testpkg::write_docx(converted, p(r("王小明")));
  const fs::path src = in / "紀錄.doc";
  spit(src, "not a zip: an old binary Word file");
  auto pre = deid::read_docx_text(converted);
  EXPECT_EQ(deid::to_utf8(pre.first), "王小明");
  const fs::path got = deid::mask_docx_read(src, "紀錄.docx", NAME, run, std::move(pre));
  EXPECT_EQ(got, out / U8("紀錄.docx"));
  EXPECT_EQ(body_bytes(got), p(r("［姓名］")));
  testlo::expect_reads(got, tmp, {"［姓名］"}, {"王小明"});
}

// The scan reads documents while a run masks others: the calls share no document state.
TEST_F(DocxTest, ReadingWhileMasking) {
  const fs::path scanned = in / "scan.docx";
  testpkg::write_docx(scanned, p(r("姓名：") + r("王小明")) + tbl(2, tr(tc(p(r("電話"))) + tc(p(r("0912345678"))))));
  std::vector<fs::path> inputs;
  for (int i = 0; i < 8; ++i) {
    inputs.push_back(in / ("run" + std::to_string(i) + ".docx"));
    testpkg::write_docx(inputs.back(), p(r("第" + std::to_string(i) + "份：") + r("王小明")));
  }
  std::vector<std::string> texts;
  std::thread scan([&] {
    for (int i = 0; i < 40; ++i) texts.push_back(text_of(scanned));
  });
  std::vector<fs::path> outputs;
  for (const fs::path& src : inputs) outputs.push_back(deid::mask_docx(src, S(src.filename()), NAME, run));
  scan.join();
  for (const std::string& t : texts) EXPECT_EQ(t, "姓名：王小明\n電話\n0912345678");
  for (std::size_t i = 0; i < outputs.size(); ++i)
    EXPECT_EQ(body_bytes(outputs[i]), p(r("第" + std::to_string(i) + "份：［姓名］") + "<w:r/>"));
}

TEST(LibreOffice, IsAvailableToReadOutputsBack) {
  if (testlo::soffice().empty()) GTEST_SKIP() << "soffice not on PATH: outputs are not read back by LibreOffice";
  const fs::path doc = fs::path(DEID_FORMATS_FIXTURES) / "case_record.docx";
  const fs::path dir = fs::temp_directory_path();
  const auto text = testlo::text_of(doc, dir);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("個案姓名：王小明"), std::string::npos) << *text;
}

}  // namespace
