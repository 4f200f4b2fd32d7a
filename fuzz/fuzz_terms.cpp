// The terms list reader on arbitrary text: every pair it yields has a non-empty,
// stripped term, and no term comes twice.
#include <cstdint>
#include <set>
#include <string_view>

#include "core/terms.h"
#include "base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u32string text = deid::from_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  std::set<std::u32string> seen;
  for (const deid::ReplacementPair& p : deid::parse_terms(text)) {
    if (p.term.empty() || deid::strip(p.term).size() != p.term.size()) __builtin_trap();
    if (!seen.insert(p.term).second) __builtin_trap();
  }
  return 0;
}
