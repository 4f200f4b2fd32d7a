// Paths as UTF-8 text and the extension that picks a format.
#include "base/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(ExtensionOf, TakesTheLowerCasedPartFromTheLastDot) {
  // Only the part after the last dot counts, and it is lower-cased. A name whose only dot starts
  // it has no extension, a trailing dot gives ".", and a dot in a folder name gives nothing to the
  // file inside.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.txt", ".txt"},          {"REPORT.TXT", ".txt"},    {"a.b.Docx", ".docx"},  {"archive.tar.gz", ".gz"},
      {".txt", ""},               {"..txt", ""},             {"noext", ""},          {"a.", "."},
      {".hidden.md", ".md"},      {"資料.Md", ".md"},        {"dir.d/file", ""},     {"/x.y/資料.CSV", ".csv"},
      {"個案紀錄-王小明.txt", ".txt"}, {"a .txt", ".txt"},       {"", ""},
  };
  // Names pass through path_from_utf8 first, so the Chinese names are given as UTF-8 text.
  for (const auto& [name, ext] : cases) EXPECT_EQ(deid::extension_of(deid::path_from_utf8(name)), ext) << name;
}

TEST(PathText, Utf8RoundTrip) {
  for (const std::string text : {"a.txt", "個案紀錄-王小明.docx", "caf\u00E9/x y.pdf"})
    EXPECT_EQ(deid::path_utf8(deid::path_from_utf8(text)), text);
}

}  // namespace
