// Pair replacement: the one-pass way must equal replacing pair after pair. The input is
// split at 0x00 bytes into the text, then alternating terms and replacements.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/plan.h"
#include "base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::u32string> pieces;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (true) {
    const std::size_t zero = rest.find('\0');
    pieces.push_back(deid::from_utf8_lossy(rest.substr(0, zero)));
    if (zero == std::string_view::npos || pieces.size() > 40) break;
    rest.remove_prefix(zero + 1);
  }
  const std::u32string& text = pieces[0];
  std::vector<std::u32string_view> terms;
  std::vector<std::u32string> replacements;
  for (std::size_t i = 1; i + 1 < pieces.size(); i += 2) {
    terms.emplace_back(pieces[i]);
    replacements.push_back(pieces[i + 1]);
  }
  // Replacements that hold later terms can grow the text exponentially with the number
  // of pairs (any way of replacing pair after pair must do so); such inputs are skipped.
  std::u32string plain = text;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (!terms[i].empty()) plain = deid::replace_all(plain, terms[i], replacements[i]);
    if (plain.size() > 100000) return 0;
  }
  if (deid::detail::apply_pairs(text, terms, replacements) != plain) __builtin_trap();
  return 0;
}
