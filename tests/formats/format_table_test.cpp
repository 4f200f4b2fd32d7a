// The format table: one row per accepted extension, in the window's order.
#include "formats/format_table.h"

#include <gtest/gtest.h>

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

}  // namespace
