#include "ocr/commands.h"

#include <filesystem>
#include <iostream>

#include "base/text.h"
#include "ocr/boxes.h"
#include "ocr/recognize.h"

namespace deid {

namespace {
std::filesystem::path path_of(const std::string& arg) { return std::filesystem::path(std::u8string(arg.begin(), arg.end())); }
}  // namespace

int ocr_plain_command(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::cerr << "usage: ocr_plain <img>\n";
    return 1;
  }
  const std::u32string text = recognize(path_of(args[1]));
  if (!text.empty()) std::cout << to_utf8(text) << '\n';
  std::cout.flush();
  return 0;
}

int redact_ocr_command(const std::vector<std::string>& args) {
  if (args.size() < 3) {
    std::cerr << "usage: redact_ocr <img> <terms>\n";
    return 1;
  }
  const std::vector<std::u32string> terms = _load_terms(path_of(args[2]));
  for (const std::string& line : find_boxes(path_of(args[1]), terms)) std::cout << line << '\n';
  std::cout.flush();
  return 0;
}

}  // namespace deid
