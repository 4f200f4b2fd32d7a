#include "core/scan.h"

#include <set>

#include "core/names.h"
#include "core/options.h"
#include "core/pii.h"
#include "base/text.h"

namespace deid {

std::vector<ScanItem> scan_text(std::u32string_view text) {
  std::vector<ScanItem> report;
  std::set<std::pair<std::u32string, std::u32string>> seen;
  const auto add = [&](std::u32string_view term, const std::u32string& category) {
    term = strip(term);
    if (term.empty() || !seen.emplace(std::u32string(term), category).second) return;
    report.push_back({std::u32string(term), category});
  };
  const std::set<std::u32string> all(ALL_CATEGORIES.begin(), ALL_CATEGORIES.end());
  for (const ReplacementPair& p : auto_detect(text, all)) add(p.term, category_of_label(p.replacement).value_or(U"姓名"));
  for (const PiiHit& h : find_pii(text, all)) add(text.substr(h.span.begin, h.span.size()), std::u32string(h.category));
  return report;
}

}  // namespace deid
