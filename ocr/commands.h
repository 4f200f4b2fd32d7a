// The two recognition sub-commands of the executable, which the engine starts as child
// processes when it works in child mode. Both print UTF-8 to standard output; a file
// they cannot recognise (not an image, no language data, an engine error, an unreadable
// terms file) is reported on standard error with status 1 and no output, so the parent
// never takes a failure for "no text".
#pragma once
#include <string>
#include <vector>

namespace deid {

// `deid --ocr-plain IMAGE`: prints the recognised text followed by "\n", or nothing when
// the text is empty. `args` holds the program path first, then the arguments (further
// ones ignored). Returns 0; without IMAGE prints "usage: ocr_plain <img>" on standard
// error and returns 1; when IMAGE cannot be read or recognised, prints why and returns 1.
int ocr_plain_command(const std::vector<std::string>& args);
// `deid --redact-ocr IMAGE TERMS_FILE`: prints one box line, followed by "\n", per
// rectangle of the terms, and of the values of the form labels, in the box terms file. Returns 0; with fewer than two arguments
// prints "usage: redact_ocr <img> <terms>" on standard error and returns 1; when IMAGE
// cannot be read or recognised, or TERMS_FILE cannot be read, prints why and returns 1.
int redact_ocr_command(const std::vector<std::string>& args);

}  // namespace deid
