// A case record made by LibreOffice (fixtures/case_record.fodt, converted by
// fixtures/make_fixtures.sh): masking it changes the runs that hold personal data and
// nothing else, byte for byte, and LibreOffice reads the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "formats/docx.h"
#include "formats/format_table.h"
#include "formats/package.h"
#include "formats_fixture.h"
#include "libreoffice.h"
#include "ooxml_builder.h"

namespace {

const fs::path FIXTURE = fs::path(DEID_FORMATS_FIXTURES) / "case_record.docx";

// The personal data of the fixture, as its paragraphs show it.
const std::vector<std::string> PII{"王小明", "王大明", "A123456789", "0912-345-678", "0933-111-222",
                                   "台北市大安區和平東路二段106號"};
// Pieces of it as they stand in single runs of document.xml.
const std::vector<std::string> PII_PIECES{"王小明", "王大明", "A12345", "0912-", "0933", "和平東路"};

bool is_paragraph_tag(std::string_view xml, std::size_t at) {
  if (xml.compare(at, 4, "<w:p") != 0 || at + 4 >= xml.size()) return false;
  const char c = xml[at + 4];
  return c == '>' || c == ' ' || c == '/';
}

struct Span {
  std::size_t begin, end;
};

// The spans of every w:p element of `xml` (nested ones too), in document order.
std::vector<Span> paragraph_spans(std::string_view xml) {
  std::vector<Span> spans;
  std::vector<std::size_t> open;  // indexes into spans
  for (std::size_t i = xml.find('<'); i != std::string_view::npos; i = xml.find('<', i + 1)) {
    const std::size_t close = xml.find('>', i);
    if (close == std::string_view::npos) break;
    if (is_paragraph_tag(xml, i)) {
      spans.push_back({i, close + 1});
      if (xml[close - 1] != '/') open.push_back(spans.size() - 1);
    } else if (xml.compare(i, 6, "</w:p>") == 0 && !open.empty()) {
      spans[open.back()].end = close + 1;
      open.pop_back();
    }
  }
  return spans;
}

// The w:r elements of a paragraph, as written.
std::vector<std::string> runs_in(std::string_view xml) {
  std::vector<std::string> out;
  for (std::size_t i = xml.find("<w:r"); i != std::string_view::npos; i = xml.find("<w:r", i + 1)) {
    const char c = xml[i + 4];
    if (c != '>' && c != ' ' && c != '/') continue;
    std::size_t end = xml.find('>', i);
    if (xml[end - 1] != '/') end = xml.find("</w:r>", i) + 5;
    out.emplace_back(xml.substr(i, end + 1 - i));
    i = end;
  }
  return out;
}

std::vector<std::string> paragraphs(std::string_view xml) {
  std::vector<std::string> out;
  for (const Span& s : paragraph_spans(xml)) out.emplace_back(xml.substr(s.begin, s.end - s.begin));
  return out;
}

// The document without its paragraphs: each outermost paragraph becomes "¶".
std::string skeleton(std::string_view xml) {
  std::string out;
  std::size_t at = 0;
  for (const Span& s : paragraph_spans(xml)) {
    if (s.begin < at) continue;  // nested in the previous one
    out.append(xml.substr(at, s.begin - at));
    out += "¶";
    at = s.end;
  }
  out.append(xml.substr(at));
  return out;
}

// The characters of the text nodes of an XML fragment.
std::string text_in(std::string_view xml) {
  std::string out;
  bool in_tag = false;
  for (char c : xml) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) out += c;
  }
  return out;
}

bool holds_any(std::string_view s, const std::vector<std::string>& needles) {
  for (const std::string& n : needles)
    if (s.find(n) != std::string_view::npos) return true;
  return false;
}

class FixtureTest : public FormatsTest {};

TEST_F(FixtureTest, LibreOfficeDocumentChangesOnlyWhereThePersonalDataIs) {
  const fs::path src = in / U8("王小明個案紀錄.docx");
  fs::copy_file(FIXTURE, src);
  const fs::path got = deid::mask_docx(src, "王小明個案紀錄.docx", {}, run);
  EXPECT_EQ(got, out / U8("OOO個案紀錄.docx"));

  // Every part that holds no personal data is stored exactly as it was, in the same
  // order; the others (the main document, header, footer, footnotes) hold none any more.
  const auto before = testpkg::read_zip(src), after = testpkg::read_zip(got);
  ASSERT_EQ(before.size(), after.size());
  std::string doc_out;
  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(before[i].name);
    ASSERT_EQ(before[i].name, after[i].name);
    if (before[i].name == "word/document.xml") doc_out = after[i].data;
    if (holds_any(before[i].data, PII)) {
      EXPECT_FALSE(holds_any(after[i].data, PII_PIECES)) << after[i].data;
      continue;
    }
    EXPECT_TRUE(before[i].data == after[i].data);
    EXPECT_EQ(before[i].crc, after[i].crc);
    EXPECT_EQ(before[i].method, after[i].method);
    EXPECT_EQ(before[i].comp_size, after[i].comp_size);
  }
  std::string doc_in;

  // In the main document, the paragraphs without personal data keep their bytes as the
  // XML writer writes them (it writes an empty element <x></x> as <x/>, and drops the
  // line end after the declaration); the others hold none of the personal data any more.
  doc_in = deid::xml_bytes(*deid::Package(src).read_xml("word/document.xml"));
  const auto pin = paragraphs(doc_in), pout = paragraphs(doc_out);
  ASSERT_EQ(pin.size(), pout.size());
  int changed = 0;
  for (std::size_t i = 0; i < pin.size(); ++i) {
    SCOPED_TRACE(text_in(pin[i]));
    if (holds_any(text_in(pin[i]), PII)) {
      EXPECT_FALSE(holds_any(pout[i], PII_PIECES)) << pout[i];
      ++changed;
      // Runs keep their formatting: a changed paragraph has the same runs, and each run
      // whose text did not change keeps its bytes.
      const auto rin = runs_in(pin[i]), rout = runs_in(pout[i]);
      ASSERT_EQ(rin.size(), rout.size()) << pin[i] << "\n" << pout[i];
      for (std::size_t k = 0; k < rin.size(); ++k)
        if (text_in(rin[k]) == text_in(rout[k])) EXPECT_EQ(rout[k], rin[k]);
    } else {
      EXPECT_EQ(pout[i], pin[i]);
    }
  }
  EXPECT_EQ(changed, 8);
  // Outside the paragraphs (tables, section properties) nothing changed either.
  EXPECT_EQ(skeleton(doc_out), skeleton(doc_in));

  // What stands beside the text in changed paragraphs is still there.
  for (const char* mark : {"<w:footnoteReference ", "<w:drawing>", "<v:imagedata ", "<w:gridSpan ", "<w:vMerge ",
                           "<w:numPr>", "<w:b/>", "<w:i/>"})
    EXPECT_EQ(count(doc_out, mark), count(doc_in, mark)) << mark;

  testlo::expect_reads(got, tmp,
                       {"個案訪視紀錄", "本文件僅供機構內部討論使用。", "個案姓名：［姓名］，身分證字號［身分證］。",
                        "聯絡電話：［電話］", "住址：［地址］", "第一次訪視：家中環境整潔。", "第二次訪視：［姓名］情緒穩定。",
                        "照片（［姓名］）：", "家屬：［姓名］", "結語：持續追蹤。"},
                       PII);
}

}  // namespace
