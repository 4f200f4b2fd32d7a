/*
 * Builds the scan report by running auto_detect, find_pii and find_identifiers, in that order,
 * over every switchable category, keeping each stripped term once per category.
 */
#include "core/scan.h"

#include <set>

#include "core/identifiers.h"
#include "core/names.h"
#include "core/options.h"
#include "core/pii.h"
#include "base/text.h"

namespace deid {

std::vector<ScanItem> scan_text(std::u32string_view text) {
  std::vector<ScanItem> report;
  std::set<std::pair<std::u32string, Category>> seen;
  const auto add = [&](std::u32string_view term, Category category) {
    term = strip(term);
    // A term already reported under another category is still added, once for each category.
    if (term.empty() || !seen.emplace(std::u32string(term), category).second) return;
    report.push_back({std::u32string(term), category});
  };
  std::set<Category> all;
  for (const CategoryRow& row : category_table())
    if (row.switchable) all.insert(row.id);
  for (const ReplacementPair& p : auto_detect(text, all)) add(p.term, p.category);
  for (const PiiHit& h : find_pii(text, all)) add(text.substr(h.span.begin, h.span.size()), h.category);
  for (const IdentifierHit& h : find_identifiers(text, all)) add(text.substr(h.span.begin, h.span.size()), h.category);
  return report;
}

}  // namespace deid
