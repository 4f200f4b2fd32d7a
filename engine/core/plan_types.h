// The records that the masking engine passes around.
#pragma once
#include <string>
#include <vector>

namespace deid {

// (term, replacement): the literal text to find and what replaces it, either a label
// "［category］" or a free code inserted as written (possibly empty).
struct ReplacementPair {
  std::u32string term;
  std::u32string replacement;
  bool operator==(const ReplacementPair&) const = default;
};

// A list of pairs. As a replacement plan (made only by all_pairs) its terms are
// non-empty and distinct and come longest first.
using Plan = std::vector<ReplacementPair>;

}  // namespace deid
