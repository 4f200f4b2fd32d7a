// The format table: one row per accepted extension, in the window's order.
#include "formats/format_table.h"

#include <gtest/gtest.h>

#include "core/options.h"
#include "tests/support/errors.h"

#include <string_view>
#include <utility>
#include <vector>

namespace {

TEST(FormatTable, ThirteenRowsInOrder) {
  const std::vector<std::pair<std::string_view, deid::MaskHandler>> expected = {
      {".txt", deid::mask_text_file}, {".md", deid::mask_text_file},  {".csv", deid::mask_text_file},
      {".docx", deid::mask_docx},     {".doc", deid::mask_converted}, {".rtf", deid::mask_converted},
      {".odt", deid::mask_converted}, {".pptx", deid::mask_pptx},     {".xlsx", deid::mask_xlsx},
      {".pdf", deid::mask_pdf},       {".png", deid::mask_image},     {".jpg", deid::mask_image},
      {".jpeg", deid::mask_image},
  };
  ASSERT_EQ(deid::FORMATS.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(deid::FORMATS[i].extension, expected[i].first) << i;
    EXPECT_EQ(deid::FORMATS[i].mask, expected[i].second) << expected[i].first;
    EXPECT_EQ(deid::format_for(expected[i].first), &deid::FORMATS[i]) << expected[i].first;
  }
  for (const char* other : {".TXT", "txt", ".text", ".htm", "", ".", ".gif", ".xls", ".ppt"})
    EXPECT_EQ(deid::format_for(other), nullptr) << other;
}

// Every label, code and block this program writes into a text fits each encoding a text
// file may come in, so a masked copy is never refused for the program's own insertions.
// Big5 has no "［" or "］": its labels are written with "【" and "】".
TEST(TextFiles, EverythingTheProgramInsertsCanBeWrittenInEachEncoding) {
  using deid::Encoding;
  std::vector<std::u32string> inserted = {U"█", U"OOO"};
  for (const deid::CategoryRow& row : deid::category_table()) inserted.push_back(deid::label_of(row.id));
  for (const char32_t code : deid::CODE_SEQUENCE) inserted.emplace_back(1, code);
  for (const deid::TextForm form : {deid::TextForm{Encoding::UTF8, false}, deid::TextForm{Encoding::UTF8, true},
                                    deid::TextForm{Encoding::UTF16LE, true}, deid::TextForm{Encoding::UTF16BE, true},
                                    deid::TextForm{Encoding::BIG5, false}, deid::TextForm{Encoding::GB18030, false}})
    for (const std::u32string& s : inserted)
      EXPECT_EQ(testfiles::message_of([&] { deid::detail::text_file_bytes(s, form); }), "(no error)")
          << deid::encoding_name(form.encoding);
  // "【姓名】" and "█" in code page 950.
  EXPECT_EQ(deid::detail::text_file_bytes(U"［姓名］█", {Encoding::BIG5, false}), "\xA1\x69\xA9\x6D\xA6\x57\xA1\x6A\xA2\x69");
  // A code the user chose that Big5 cannot hold is refused, not replaced.
  EXPECT_NE(testfiles::message_of([] { deid::detail::text_file_bytes(U"個案😀", {Encoding::BIG5, false}); })
                .find("Big5 無法表示的字元「😀」"),
            std::string::npos);
}

}  // namespace
