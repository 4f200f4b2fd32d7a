// Word documents: the text that read_docx_text gives, and what do_docx writes. Every
// output is also read back by LibreOffice.
#include "formats/docx.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <pugixml.hpp>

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

// Body paragraphs first, then the body tables row by row, each row one line of its cells
// as the row reports them between tabs (a cell's paragraphs joined by blanks): a cell
// spanning columns once per column, a cell merged down in place of each position under
// it; then every other paragraph that holds text, in document order
// (nested tables, block-level content controls).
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
                                "甲\t乙\t丙", "甲\t丁一 丁二\t戊",  // vMerge: the top cell again
                                "合併\t合併\t合併",                 // gridSpan 3
                                "己 \t\t",                          // the nested table's cell comes later
                                "表二", "巢狀表格", "區塊控制項"}));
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
      {"hyperlink, insertion, move, smart tag, content control, simple field, custom XML; then the authors and the "
       "content control's title",
       "<w:hyperlink w:anchor=\"x\">" + r("一") + "</w:hyperlink><w:ins w:id=\"1\" w:author=\"a\">" + r("二") +
           "</w:ins><w:moveTo w:id=\"2\" w:author=\"a\">" + r("三") + "</w:moveTo><w:smartTag w:element=\"x\">" +
           r("四") + "</w:smartTag><w:sdt><w:sdtPr><w:alias w:val=\"控制項\"/></w:sdtPr><w:sdtContent>" + r("五") +
           "</w:sdtContent></w:sdt><w:fldSimple w:instr=\" PAGE \">" + r("六") + "</w:fldSimple><w:customXml>" +
           r("七") + "</w:customXml>",
       "一二三四五六七\na\na\n PAGE \n控制項"},
      {"tracked deletion follows the shown text, then its author",
       r("留") + "<w:del w:id=\"1\" w:author=\"a\"><w:r><w:delText>刪</w:delText></w:r></w:del>", "留\n刪\na"},
      {"field code follows the shown text",
       "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r><w:r><w:fldChar "
       "w:fldCharType=\"separate\"/></w:r>" +
           r("3") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>",
       "3\n PAGE "},
      {"a text box is a paragraph of its own, after the body",
       r("本文") + "<w:r><w:pict><w:txbxContent>" + p(r("文字方塊")) + "</w:txbxContent></w:pict></w:r>",
       "本文\n文字方塊"},
      {"ruby: its base and its text, after the body",
       r("姓") + "<w:r><w:ruby><w:rubyPr/><w:rt>" + r("ㄨㄤˊ") + "</w:rt><w:rubyBase>" + r("王") +
           "</w:rubyBase></w:ruby></w:r>",
       "姓\nㄨㄤˊ\n王"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path src = in / "a.docx";
    testpkg::write_docx(src, p(c.runs));
    EXPECT_EQ(text_of(src), c.text);
  }
}

// ---------------------------------------------------------------------------
// The run rule

struct RuleCase {
  const char* name;
  std::string in, want;  // a paragraph before and after masking
  std::vector<std::string> present, absent;  // in LibreOffice's text of the output
  std::string looks;  // the paragraph as LibreOffice reads it back (see looks_of); empty: not compared
};

// The paragraphs of a document's body as they look: runs of the same formatting joined,
// each written "text" or "[biua]text" (bold, italic, underlined, inside a hyperlink),
// joined by "|"; a tab reads "\t", a line break "\n"; deleted text is left out.
std::vector<std::string> looks_of(const std::string& document_xml) {
  pugi::xml_document doc;
  if (!doc.load_string(document_xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata)) return {"(not XML)"};
  std::vector<std::string> out;
  for (pugi::xml_node p : doc.document_element().child("w:body").children("w:p")) {
    std::vector<std::pair<std::string, std::string>> segs;  // (format, text)
    const auto on = [](pugi::xml_node rpr, const char* name) {
      const pugi::xml_node e = rpr.child(name);
      const std::string_view v = e.attribute("w:val").value();
      return e && v != "false" && v != "0" && v != "none";
    };
    std::function<void(pugi::xml_node, bool)> walk = [&](pugi::xml_node parent, bool link) {
      for (pugi::xml_node c : parent.children()) {
        const std::string_view name = c.name();
        if (name == "w:del" || name == "w:moveFrom") continue;
        if (name != "w:r") {
          walk(c, link || name == "w:hyperlink");
          continue;
        }
        const pugi::xml_node rpr = c.child("w:rPr");
        std::string format = std::string(on(rpr, "w:b") ? "b" : "") + (on(rpr, "w:i") ? "i" : "") +
                             (on(rpr, "w:u") ? "u" : "") + (link ? "a" : "");
        std::string text;
        for (pugi::xml_node t : c.children()) {
          const std::string_view tn = t.name();
          if (tn == "w:t") text += t.text().get();
          else if (tn == "w:tab") text += "\t";
          else if (tn == "w:br" && std::string_view(t.attribute("w:type").value()).empty()) text += "\n";
        }
        if (text.empty()) continue;
        if (!segs.empty() && segs.back().first == format) segs.back().second += text;
        else segs.emplace_back(format, text);
      }
    };
    walk(p, false);
    std::string line;
    for (const auto& [format, text] : segs)
      line += (line.empty() ? "" : "|") + (format.empty() ? "" : "[" + format + "]") + text;
    out.push_back(line);
  }
  return out;
}

std::vector<RuleCase> rule_cases() {
  const std::string del_attrs = " w:id=\"2\" w:author=\"社工\" w:date=\"2024-01-02T03:04:05Z\"";
  // The author of a change is a person: masked whole as a name whatever it says.
  const std::string del_attrs_out = " w:id=\"2\" w:author=\"［姓名］\" w:date=\"2024-01-02T03:04:05Z\"";
  const std::string pic = testpkg::inline_picture("rIdImg1");
  const std::string link = "<w:hyperlink w:anchor=\"top\">", link_end = "</w:hyperlink>";
  const std::string u = "<w:u w:val=\"single\"/>";
  return {
      {"a hit inside one run changes that run alone",
       p(r("今天王小明來電", "<w:b/>") + r("。")),
       p(r("今天［姓名］來電", "<w:b/>") + r("。")), {"今天［姓名］來電。"}, {"王小明"}, "[b]今天［姓名］來電|。"},
      {"a name in a run of its own between two runs keeps that run's formatting",
       p(r("今天") + r("王小明", "<w:i/><w:color w:val=\"FF0000\"/>") + r("來電", u)),
       p(r("今天") + r("［姓名］", "<w:i/><w:color w:val=\"FF0000\"/>") + r("來電", u)), {"今天［姓名］來電"},
       {"王小明"}, "今天|[i]［姓名］|[u]來電"},
      {"a phone number over two runs: the replacement in the first, the second emptied",
       p(r("電話：0912-", "<w:b/>") + r("345-678") + r("聯絡", u)),
       p(r("電話：［電話］", "<w:b/>") + r("") + r("聯絡", u)), {"電話：［電話］聯絡"}, {"0912", "345"},
       "[b]電話：［電話］|[u]聯絡"},
      {"a name over three runs: the text around it keeps its runs",
       p(r("個案王") + r("小", "<w:b/>") + r("明到校", "<w:i/>")),
       p(r("個案［姓名］") + r("", "<w:b/>") + r("到校", "<w:i/>")), {"個案［姓名］到校"}, {"王小", "明"},
       "個案［姓名］|[i]到校"},
      {"a name that starts inside a hyperlink stays inside it",
       p(link + r("聯絡人王小", u) + link_end + r("明先生")),
       p(link + r("聯絡人［姓名］", u) + link_end + r("先生")), {"聯絡人［姓名］先生"}, {"王小", "明先"},
       "[ua]聯絡人［姓名］|先生"},
      {"a name that ends inside a hyperlink: the link keeps its other text",
       p(r("請洽王") + link + r("小明的信箱", u) + link_end),
       p(r("請洽［姓名］") + link + r("的信箱", u) + link_end), {"請洽［姓名］的信箱"}, {"王小", "小明"},
       "請洽［姓名］|[ua]的信箱"},
      {"a name over a hyperlink, an insertion, a smart tag and a content control",
       p(r("聯絡人") + link + r("王", "<w:rStyle w:val=\"Hyperlink\"/>") + link_end + "<w:ins" + del_attrs + ">" +
         r("小") + "</w:ins><w:smartTag w:uri=\"urn:x\" w:element=\"place\">" + r("明") +
         "</w:smartTag><w:sdt><w:sdtPr><w:alias w:val=\"稱謂\"/></w:sdtPr><w:sdtContent>" + r("先生") +
         "</w:sdtContent></w:sdt>"),
       p(r("聯絡人") + link + r("［姓名］", "<w:rStyle w:val=\"Hyperlink\"/>") + link_end + "<w:ins" + del_attrs_out + ">" +
         r("") + "</w:ins><w:smartTag w:uri=\"urn:x\" w:element=\"place\">" + r("") +
         "</w:smartTag><w:sdt><w:sdtPr><w:alias w:val=\"稱謂\"/></w:sdtPr><w:sdtContent>" + r("先生") +
         "</w:sdtContent></w:sdt>"),
       {"聯絡人［姓名］先生"}, {"王", "小明"}, ""},
      {"tabs and line breaks stay where they are, next to the hits",
       p("<w:r><w:t>王小明</w:t><w:tab/><w:t xml:space=\"preserve\"> 住院</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:br/>"
         "<w:t>電話0912345678</w:t></w:r>"),
       p("<w:r><w:t>［姓名］</w:t><w:tab/><w:t xml:space=\"preserve\"> 住院</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:br/>"
         "<w:t>電話［電話］</w:t></w:r>"),
       {"［姓名］\t 住院", "電話［電話］"}, {"王小明", "0912345678"}, "［姓名］\t 住院|[b]\n電話［電話］"},
      {"blanks at either end of a new text are preserved",
       p("<w:r><w:t xml:space=\"preserve\">  王小明</w:t></w:r><w:r><w:t>說</w:t></w:r><w:r><w:t "
         "xml:space=\"preserve\"> </w:t></w:r>"),
       p("<w:r><w:t xml:space=\"preserve\">  ［姓名］</w:t></w:r><w:r><w:t>說</w:t></w:r><w:r><w:t "
         "xml:space=\"preserve\"> </w:t></w:r>"),
       {"  ［姓名］說 "}, {"王小明"}, "  ［姓名］說 "},
      {"tracked deletion of a phone number in a changed paragraph",
       p(r("王小明來電") + "<w:del" + del_attrs + "><w:r><w:delText>0912345678</w:delText></w:r></w:del>"),
       p(r("［姓名］來電") + "<w:del" + del_attrs_out + "><w:r><w:delText>［電話］</w:delText></w:r></w:del>"),
       {"［姓名］來電"}, {"王小明", "0912345678"}, ""},
      {"tracked deletion of a name split over two runs, the paragraph's own text unchanged",
       p(r("訪視紀錄") + "<w:del" + del_attrs + "><w:r><w:delText>王小</w:delText></w:r><w:r><w:rPr><w:b/></w:rPr>" +
         "<w:delText>明</w:delText></w:r></w:del>"),
       p(r("訪視紀錄") + "<w:del" + del_attrs_out +
         "><w:r><w:delText>［姓名］</w:delText></w:r><w:r><w:rPr><w:b/></w:rPr><w:delText>"
         "</w:delText></w:r></w:del>"),
       {"訪視紀錄"}, {"王小", "明"}, ""},
      {"tracked move: the text at the old place is masked like a deletion",
       p(r("搬移") + "<w:moveFrom" + del_attrs + ">" + r("王小明") + "</w:moveFrom>"),
       p(r("搬移") + "<w:moveFrom" + del_attrs_out + ">" + r("［姓名］") + "</w:moveFrom>"), {"搬移"}, {"王小明"}, ""},
      {"a simple field's shown result is masked in place, the field kept",
       p(r("案主") + "<w:fldSimple w:instr=\" MERGEFIELD 案主 \">" + r("王小明") + "</w:fldSimple>"),
       p(r("案主") + "<w:fldSimple w:instr=\" MERGEFIELD 案主 \">" + r("［姓名］") + "</w:fldSimple>"), {"案主"},
       {"王小明"}, ""},
      {"a picture in a run of a changed paragraph stays",
       p(r("照片：") + "<w:r>" + pic + "<w:t>王小明</w:t></w:r>"),
       p(r("照片：") + "<w:r>" + pic + "<w:t>［姓名］</w:t></w:r>"), {"照片：［姓名］"}, {"王小明"}, ""},
  };
}

// Each paragraph is masked in a document of its own, with the plan {王小明} (and its
// given name 小明) and the patterns; no automatic detection. The output's paragraph is
// compared as written, and as LibreOffice reads it back (saving it again as .docx).
TEST_F(DocxTest, RunRule) {
  run.options.configured_terms_only = true;
  std::vector<testlo::Expect> read_back;
  std::vector<fs::path> outputs;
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
    outputs.push_back(got);
  }
  EXPECT_EQ(outdir_entries().size(), read_back.size()) << "temporary files left in the output folder";
  testlo::expect_reads_all(read_back, tmp);
  const auto resaved = testlo::resaved(outputs, tmp, ".docx");
  if (!resaved) return;
  const std::vector<RuleCase> cases = rule_cases();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    if (cases[k].looks.empty()) continue;
    SCOPED_TRACE(cases[k].name);
    const fs::path again = tmp / ("again" + std::to_string(k) + ".docx");
    spit(again, (*resaved)[k]);
    EXPECT_EQ(looks_of(testpkg::read_part(again, "word/document.xml")), std::vector<std::string>{cases[k].looks});
  }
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
  EXPECT_EQ(count(body, "<w:t>［姓名］</w:t><w:br w:type=\"page\"/><w:t>續</w:t>"), 1u) << body;
  testlo::expect_reads(got, tmp, {"［姓名］", "續", "第二頁"}, {"王小明"});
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
    EXPECT_EQ(text_of(src), join({"家屬王小明\t家屬王小明\t家屬王小明", "王小明\t電話\t0912345678", "王小明\t備註\t無"}));
    run.options.configured_terms_only = true;
    const fs::path got = deid::mask_docx(src, name, NAME, run);
    const std::string mask = style == deid::MaskStyle::code ? "甲" : "［姓名］";
    const std::string want =
        tbl(3, tr(tc(p(r("家屬") + r(mask, "<w:b/>")), SPAN3)) +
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

// A roster in a Word table: a header cell introduces the cells below it as in a table
// written as text — a phone number without its leading zero under 手機, a record number
// under 病歷號, a birthday under 生日, a nickname under 姓名. Other columns stay.
TEST_F(DocxTest, HeaderCellsIntroduceTheColumnBelowThem) {
  const auto row = [](std::initializer_list<const char*> cells) {
    std::string out;
    for (const char* c : cells) out += tc(p(r(c)));
    return tr(out);
  };
  const std::string body = p(r("個案名冊")) +
                           tbl(5, row({"姓名", "手機", "病歷號", "生日", "備註"}) +
                                      row({"阿花", "912345678", "12345678", "79.5.21", "按時到校"}) +
                                      row({"陳美玲", "2712-3456", "A778899", "1990/05/21", "第3組"})) +
                           "<w:sectPr/>";
  const fs::path src = in / "名冊.docx";
  testpkg::write_docx(src, body);
  const fs::path got = deid::mask_docx(src, "名冊.docx", {}, run);
  testlo::expect_reads(got, tmp, {"姓名", "手機", "病歷號", "生日", "按時到校", "第3組", "［電話］", "［病歷號］", "［出生日期］"},
                       {"阿花", "陳美玲", "912345678", "2712-3456", "12345678", "A778899", "79.5.21", "1990/05/21"});
}

// Items wrapped over two paragraphs (a hard-wrapped note pasted in): masked in both,
// a short piece with the words before it on its line; a piece of one character is not
// masked all over the document.
TEST_F(DocxTest, ItemsWrappedOverTwoParagraphsAreMaskedInBoth) {
  const std::string body = p(r("案母的聯絡電話為0912-345-")) + p(r("678，請於上班時間聯絡。")) +
                           p(r("身分證統一編號A12345")) + p(r("6789，謝謝。")) + p(r("聯絡方式為K")) +
                           p(r("911726851，謝謝。")) + p(r("第K次會談於0912室。")) + "<w:sectPr/>";
  const fs::path src = in / "wrapped.docx";
  testpkg::write_docx(src, body);
  const fs::path got = deid::mask_docx(src, "wrapped.docx", {}, run);
  testlo::expect_reads(got, tmp, {"班時間聯絡。", "第K次會談於0912室。"},
                       {"0912-345", "678，", "A12345", "6789", "911726851"});
}

// ---------------------------------------------------------------------------
// Every place of the document

std::string story_part(const char* root, std::string_view inner) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:" + std::string(root) + " xmlns:w=\"" +
         std::string(testpkg::W_NS) + "\">" + std::string(inner) + "</w:" + root + ">";
}
const std::string WORD_CT = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

TEST_F(DocxTest, HeadersFootersNotesCommentsNestedTablesTextBoxesAndPropertiesAreMasked) {
  const std::vector<Part> parts{
      {"word/header1.xml", WORD_CT + "header+xml", "header", "rIdH", story_part("hdr", p(r("頁首：王小明"))), true},
      {"word/footer1.xml", WORD_CT + "footer+xml", "footer", "rIdF", story_part("ftr", p(r("頁尾：王小明 0912-345-678"))), true},
      {"word/footnotes.xml", WORD_CT + "footnotes+xml", "footnotes", "rIdN",
       story_part("footnotes", "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
                         "<w:footnote w:id=\"1\">" + p("<w:r><w:footnoteRef/></w:r>" + r("註：王小明的母親")) + "</w:footnote>"),
       true},
      {"word/comments.xml", WORD_CT + "comments+xml", "comments", "rIdC",
       story_part("comments", "<w:comment w:id=\"0\" w:author=\"王小明\" w:initials=\"王\">" + p(r("請王小明補件")) + "</w:comment>"),
       true},
      {"docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml", "", "",
       "<?xml version=\"1.0\"?><cp:coreProperties "
       "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>王小明的紀錄</dc:title></cp:coreProperties>",
       true},
  };
  const std::string textbox = "<w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\" alt=\"王小明的照片\" "
                              "style=\"width:100pt;height:30pt\"><v:textbox><w:txbxContent>" +
                              p(r("方塊：王小明")) + "</w:txbxContent></v:textbox></v:shape></w:pict></w:r>";
  const std::string body =
      p(r("個案王小明") + "<w:r><w:footnoteReference w:id=\"1\"/></w:r>") + p(r("另見") + textbox) +
      "<w:sdt><w:sdtPr/><w:sdtContent>" + p(r("區塊：王小明")) + "</w:sdtContent></w:sdt>" +
      tbl(1, tr(tc(p(r("王小明")) + tbl(1, tr(tc(p(r("巢狀：") + r("王小明", "<w:b/>"))))) + "<w:p/>"))) +
      "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/><w:footerReference w:type=\"default\" "
      "r:id=\"rIdF\"/></w:sectPr>";
  const fs::path src = in / "a.docx";
  testpkg::write_docx(src, body, parts);
  const fs::path got = deid::mask_docx(src, "a.docx", NAME, run);

  for (const Part& q : parts) {
    const std::string data = testpkg::read_part(got, q.name);
    EXPECT_EQ(count(data, "王小明"), 0u) << q.name << ": " << data;
    EXPECT_GE(count(data, "［姓名］"), 1u) << q.name << ": " << data;
  }
  EXPECT_EQ(count(testpkg::read_part(got, "word/footer1.xml"), "［電話］"), 1u);
  const std::string doc = body_bytes(got);
  EXPECT_EQ(count(doc, "王小明"), 0u) << doc;
  EXPECT_EQ(count(doc, "個案［姓名］</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r>"), 1u) << doc;
  EXPECT_EQ(count(doc, "alt=\"［姓名］的照片\""), 1u) << doc;
  EXPECT_EQ(count(doc, r("巢狀：") + r("［姓名］", "<w:b/>")), 1u) << doc;
  testlo::expect_reads(got, tmp, {"個案［姓名］", "巢狀：［姓名］", "區塊：［姓名］"}, {"王小明"});
}

// Beside the text: the authors of comments and tracked changes are persons, masked whole
// even where the text never names them (in the code style the client the text names keeps
// the text's code); bookmarks named after the client get neutral names, and the
// cross-reference and the link to them follow; a document variable in the settings part
// is masked; font names stay.
TEST_F(DocxTest, PersonFieldsBookmarksAndSettingsAreMasked) {
  run.options.style = deid::MaskStyle::code;
  const std::vector<Part> parts{
      {"word/comments.xml", WORD_CT + "comments+xml", "comments", "rIdC",
       story_part("comments", "<w:comment w:id=\"0\" w:author=\"陳美玲\" w:initials=\"CM\">" + p(r("請補件")) +
                                  "</w:comment><w:comment w:id=\"1\" w:author=\"王小明\" w:initials=\"WX\">" + p(r("好")) +
                                  "</w:comment>"),
       true},
      {"word/settings.xml", WORD_CT + "settings+xml", "settings", "rIdS",
       story_part("settings", "<w:docVars><w:docVar w:name=\"客戶\" w:val=\"王小明 0912345678\"/></w:docVars>"), true},
  };
  const std::string field = "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> REF "
                            "王小明_家訪 \\h </w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
                            r("家訪") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  const std::string body =
      p("<w:bookmarkStart w:id=\"1\" w:name=\"王小明\"/>" + r("王小明來電") + "<w:bookmarkEnd w:id=\"1\"/>") +
      p("<w:bookmarkStart w:id=\"2\" w:name=\"王小明_家訪\"/>" + r("家訪紀錄") + "<w:bookmarkEnd w:id=\"2\"/>") +
      p(field + "<w:hyperlink w:anchor=\"王小明\">" + r("回到開頭") + "</w:hyperlink>") +
      p("<w:ins w:id=\"9\" w:author=\"Jane Doe\" w:date=\"2026-01-05T09:00:00Z\">" +
        r("補充", "<w:rFonts w:eastAsia=\"新細明體\"/>") + "</w:ins>");
  const fs::path src = in / "a.docx";
  testpkg::write_docx(src, body, parts);
  const fs::path got = deid::mask_docx(src, "a.docx", NAME, run);

  const std::string doc = body_bytes(got), comments = testpkg::read_part(got, "word/comments.xml"),
                    settings = testpkg::read_part(got, "word/settings.xml");
  for (const std::string& data : {doc, comments, settings})
    for (const char* gone : {"王小明", "陳美玲", "Jane Doe", "\"CM\"", "\"WX\"", "0912345678"})
      EXPECT_EQ(count(data, gone), 0u) << gone << " in " << data;
  EXPECT_EQ(count(doc, "甲來電"), 1u) << doc;
  EXPECT_EQ(count(comments, "w:author=\"甲\""), 1u) << comments;  // the client, as the text names him
  EXPECT_EQ(count(comments, "w:author=\"\""), 0u) << comments;
  EXPECT_EQ(count(doc, "w:eastAsia=\"新細明體\""), 1u) << doc;
  // Bookmarks in name order: 王小明 is 書籤1, 王小明_家訪 書籤2; the references follow.
  EXPECT_EQ(count(doc, "w:name=\"書籤1\""), 1u) << doc;
  EXPECT_EQ(count(doc, "w:name=\"書籤2\""), 1u) << doc;
  EXPECT_EQ(count(doc, " REF 書籤2 \\h "), 1u) << doc;
  EXPECT_EQ(count(doc, "w:anchor=\"書籤1\""), 1u) << doc;
  testlo::expect_reads(got, tmp, {"甲來電", "家訪紀錄", "回到開頭"}, {"王小明"});
}

// One plan from every place: a name that stands only in one place beside the body is
// found there, and its given name is masked in the body too.
TEST_F(DocxTest, NameStandingOnlyBesideTheBodyEntersThePlan) {
  struct Case {
    const char* place;
    std::string body_extra;
    std::vector<Part> parts;
  } cases[] = {
      {"header", "", {{"word/header1.xml", WORD_CT + "header+xml", "header", "rIdH", story_part("hdr", p(r("個案姓名：陳志明"))), true}}},
      {"comment", "", {{"word/comments.xml", WORD_CT + "comments+xml", "comments", "rIdC",
                        story_part("comments", "<w:comment w:id=\"0\" w:author=\"社工\">" + p(r("個案姓名：陳志明")) + "</w:comment>"), true}}},
      {"tracked deletion", p(r("個案姓名：") + "<w:del w:id=\"1\" w:author=\"社工\"><w:r><w:delText>陳志明</w:delText></w:r></w:del>"), {}},
      {"text box", p(r("另見") + "<w:r><w:pict><w:txbxContent>" + p(r("個案姓名：陳志明")) + "</w:txbxContent></w:pict></w:r>"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    const fs::path src = in / (std::string(c.place) + ".docx");
    testpkg::write_docx(src, p(r("志明表示想回學校。")) + c.body_extra + "<w:sectPr/>", c.parts);
    const fs::path got = deid::mask_docx(src, S(src.filename()), {}, run);
    const std::string doc = body_bytes(got);
    EXPECT_EQ(count(doc, "［姓名］表示想回學校。"), 1u) << doc;
    for (const auto& entry : testpkg::read_zip(got)) EXPECT_EQ(count(entry.data, "志明"), 0u) << entry.name;
  }
}

// An embedded Word document (an altChunk, shown as part of the body) is read into the
// plan and masked with the document; an altChunk of a kind that is not read (HTML) fails
// the file with a message, and no output is left.
TEST_F(DocxTest, EmbeddedDocumentsAreMaskedAndUnreadableAltChunksRefused) {
  const fs::path inner = in / "inner.docx";
  testpkg::write_docx(inner, p(r("個案姓名：陳志明")));
  const std::string chunk = "<w:altChunk r:id=\"rIdChunk\"/>";
  const fs::path src = in / "outer.docx";
  testpkg::write_docx(src, p(r("志明表示想回學校。")) + chunk + "<w:sectPr/>",
                      {{"word/afchunk.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
                        "aFChunk", "rIdChunk", slurp(inner), true}});
  EXPECT_NE(text_of(src).find("個案姓名：陳志明"), std::string::npos);
  const fs::path got = deid::mask_docx(src, "outer.docx", {}, run);
  EXPECT_EQ(count(body_bytes(got), "［姓名］表示想回學校。"), 1u) << body_bytes(got);
  const fs::path inner_out = tmp / "inner-out.docx";
  spit(inner_out, testpkg::read_part(got, "word/afchunk.docx"));
  EXPECT_EQ(text_of(inner_out), "個案姓名：［姓名］");

  const fs::path html = in / "html.docx";
  testpkg::write_docx(html, p(r("王小明")) + chunk + "<w:sectPr/>",
                      {{"word/afchunk.htm", "application/xhtml+xml", "aFChunk", "rIdChunk",
                        "<html><body>王小明</body></html>", true}});
  std::string message;
  try {
    deid::mask_docx(html, "html.docx", NAME, run);
  } catch (const deid::Error& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("無法讀取的內容（word/afchunk.htm"), std::string::npos) << message;
  EXPECT_EQ(outdir_entries().size(), 1u);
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
// namespace.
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
    want.replace(want.find("王小明"), std::string("王小明").size(), "［姓名］");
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
  for (const std::string& t : texts) EXPECT_EQ(t, "姓名：王小明\n電話\t0912345678");
  for (std::size_t i = 0; i < outputs.size(); ++i)
    EXPECT_EQ(body_bytes(outputs[i]), p(r("第" + std::to_string(i) + "份：") + r("［姓名］")));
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
