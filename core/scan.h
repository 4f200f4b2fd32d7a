// The scan report: every item of personal data in a text, by category, without masking.
// It reads only constant tables and belongs to no run, so a scan may run
// beside a processing run.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/categories.h"

namespace deid {

// One finding: the term (no white space at either end, never empty) and its category.
struct ScanItem {
  std::u32string term;
  Category category = Category::name;
  bool operator==(const ScanItem&) const = default;
};

// The findings of `text` in order of discovery: names, addresses, then the ID, phone and
// e-mail hits, then the identifiers (identifiers.h), each in text order and as written in
// the text; no (term, category) twice. Every category is looked for.
std::vector<ScanItem> scan_text(std::u32string_view text);

}  // namespace deid
