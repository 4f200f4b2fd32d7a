// The generated table of forms and neighbours (tests/support/neighbours.h) through the
// Word handler: a sample of its cases, one paragraph each, in one document, read back by
// LibreOffice.
#include <gtest/gtest.h>

#include "formats/docx.h"
#include "formats/format_table.h"
#include "formats_fixture.h"
#include "libreoffice.h"
#include "ooxml_builder.h"
#include "tests/support/neighbours.h"

namespace {

std::string xml_escaped(std::u32string_view s) {
  std::string out;
  for (char c : deid::to_utf8(s)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// One paragraph: the text in runs, a line end as a line break, a tab as a tab.
std::string paragraph(std::u32string_view text) {
  std::string runs;
  std::u32string piece;
  const auto flush = [&] {
    if (!piece.empty()) runs += "<w:r><w:t xml:space=\"preserve\">" + xml_escaped(piece) + "</w:t></w:r>";
    piece.clear();
  };
  for (char32_t c : text) {
    if (c == U'\r') continue;
    if (c == U'\n' || c == U'\t') {
      flush();
      runs += c == U'\n' ? "<w:r><w:br/></w:r>" : "<w:r><w:tab/></w:r>";
    } else {
      piece += c;
    }
  }
  flush();
  return "<w:p>" + runs + "</w:p>";
}

class NeighboursDocx : public FormatsTest {};

TEST_F(NeighboursDocx, ASampleOfTheTableInOneDocument) {
  if (testlo::soffice().empty()) GTEST_SKIP() << "LibreOffice missing";
  std::vector<neighbours::Case> cases = neighbours::sample(neighbours::cases(), 7);
  for (const neighbours::Case& c : neighbours::sample(neighbours::wrapped_cases(), 3)) cases.push_back(c);
  std::string body;
  for (std::size_t i = 0; i < cases.size(); ++i) body += paragraph(neighbours::marker(i) + cases[i].text);
  const fs::path src = in / "table.docx";
  testpkg::write_docx(src, body);
  const fs::path got = deid::mask_docx(src, "table.docx", {}, run);
  const std::optional<std::string> text = testlo::text_of(got, tmp);
  ASSERT_TRUE(text.has_value());
  const std::vector<std::string> wrong = neighbours::batch_failures(cases, deid::from_utf8(*text));
  EXPECT_TRUE(wrong.empty()) << neighbours::report(wrong, cases.size());
}

}  // namespace
