// Writes the categories' part of the help text from the category table, as a C++ string
// literal, into the file named on the command line (run when the program is built).
#include <fstream>
#include <iostream>
#include <string>

#include "base/text.h"
#include "core/categories.h"

namespace {

// One line per category of the table: its word, its English name and what it masks.
std::string category_lines() {
  using namespace deid;
  std::string on;
  bool all_on = true;
  for (const CategoryRow& row : category_table()) {
    if (!row.switchable) continue;
    all_on = all_on && row.on_by_default;
    if (row.on_by_default) on += (on.empty() ? "" : ",") + to_utf8(row.word);
  }
  std::string out = "類別（--categories 用中文或英文名稱皆可；預設：" + (all_on ? std::string("全部") : on) + "）：\n";
  for (const CategoryRow& row : category_table())
    if (row.switchable)
      out += "  " + to_utf8(row.word) + " (" + std::string(row.key) + ")\n      " + to_utf8(row.help) + "\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: deid_usage_lines OUTPUT\n";
    return 1;
  }
  const std::string text = category_lines();
  if (text.find(")usage\"") != std::string::npos) return 1;  // would end the literal early
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << "R\"usage(" << text << ")usage\"\n";
  return out.good() ? 0 : 1;
}
