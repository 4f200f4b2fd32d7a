// The presentation reader and handler on arbitrary files: anything but a deid::Error (the
// message a user sees) or a masked output is a fault.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "formats/pptx.h"
#include "formats/format_table.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / ("deid-fuzz-pptx-" + std::to_string(::getpid()));
    fs::create_directories(d / "out");
    return d;
  }();
  const fs::path src = dir / "in.pptx";
  std::ofstream(src, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  deid::Run run(deid::Options{}, dir / "out");  // a fresh run: the same output name each time
  try {
    (void)deid::read_pptx_text(src);
    const fs::path out = deid::mask_pptx(src, "in.pptx", {}, run);
    fs::remove(out);
  } catch (const deid::Error&) {
  }
  return 0;
}
