// The two recognition sub-commands of the executable.
#pragma once
#include <string>
#include <vector>

namespace deid {

// `deid --ocr-plain IMAGE`: prints the recognised text. `args` holds the program path
// first, then the arguments. Returns the exit status.
int ocr_plain_command(const std::vector<std::string>& args);
// `deid --redact-ocr IMAGE TERMS_FILE`: prints one box line per rectangle. Returns the exit status.
int redact_ocr_command(const std::vector<std::string>& args);

}  // namespace deid
