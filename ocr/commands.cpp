// Text recognition is not part of this build yet: both sub-commands say so and fail,
// so a caller never mistakes their silence for "no text found".
#include "ocr/commands.h"

#include <iostream>

namespace deid {

int ocr_plain_command(const std::vector<std::string>&) {
  std::cerr << "deid --ocr-plain：此版本尚未提供文字辨識功能\n";
  return 2;
}

int redact_ocr_command(const std::vector<std::string>&) {
  std::cerr << "deid --redact-ocr：此版本尚未提供文字辨識功能\n";
  return 2;
}

}  // namespace deid
