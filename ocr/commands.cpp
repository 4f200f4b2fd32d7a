/*
 * Each command turns its arguments into paths, does all reading and recognition inside one try
 * block, and writes to standard output only after that block succeeds, so any exception leaves
 * standard output empty and returns status 1.
 */
#include "ocr/commands.h"

#include <filesystem>
#include <iostream>

#include "base/files.h"
#include "base/system_message.h"
#include "base/text.h"
#include "ocr/boxes.h"
#include "ocr/recognize.h"

namespace deid {

namespace {
// The argument's bytes are taken as UTF-8 through std::u8string, so a non-ASCII file name is not
// read in the platform's narrow encoding.
std::filesystem::path path_of(const std::string& arg) { return std::filesystem::path(std::u8string(arg.begin(), arg.end())); }
}  // namespace

int ocr_plain_command(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::cerr << "usage: ocr_plain <img>\n";
    return 1;
  }
  std::u32string text;
  try {
    text = recognize(path_of(args[1]));
  } catch (const std::exception& e) {
    std::cerr << user_message(e) << '\n';
    return 1;
  }
  if (!text.empty()) std::cout << to_utf8(text) << '\n';
  std::cout.flush();
  return 0;
}

int redact_ocr_command(const std::vector<std::string>& args) {
  if (args.size() < 3) {
    std::cerr << "usage: redact_ocr <img> <terms>\n";
    return 1;
  }
  std::vector<std::string> lines;
  try {
    const std::vector<std::u32string> terms = load_box_terms(path_of(args[2]));
    // The terms file at args[2] is read twice, once for its terms and once as raw bytes for its
    // form labels; both reads sit inside the try, so a failure in either gives status 1.
    lines = find_boxes(path_of(args[1]), terms, parse_form_labels(read_file_bytes(path_of(args[2]))));
  } catch (const std::exception& e) {
    std::cerr << user_message(e) << '\n';
    return 1;
  }
  for (const std::string& line : lines) std::cout << line << '\n';
  std::cout.flush();
  return 0;
}

}  // namespace deid
