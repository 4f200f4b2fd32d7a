// The box terms file reader on arbitrary bytes: never throws, and every term it yields
// is non-empty and stripped.
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "ocr/boxes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const std::u32string& t : deid::parse_box_terms(std::string_view(reinterpret_cast<const char*>(data), size)))
    if (t.empty() || deid::strip(t).size() != t.size()) __builtin_trap();
  return 0;
}
