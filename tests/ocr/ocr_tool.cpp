// A stand-alone recognition tool for the bridge tests: `ocr_tool --ocr-plain IMG` and
// `ocr_tool --redact-ocr IMG TERMS`, dispatched like the deid launcher does, so child
// mode can be tested without the window's libraries.
#include <string>
#include <vector>

#include "ocr/commands.h"
#include "ocr/setup.h"

int main(int argc, char** argv) {
  deid::limit_recognition_threads();
  std::vector<std::string> all(argv, argv + argc);
  if (all.size() > 1 && (all[1] == "--ocr-plain" || all[1] == "--redact-ocr")) {
    const bool plain = all[1] == "--ocr-plain";
    all.erase(all.begin() + 1);
    return plain ? deid::ocr_plain_command(all) : deid::redact_ocr_command(all);
  }
  return 2;
}
