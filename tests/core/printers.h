// Readable test output for the engine's records.
#pragma once
#include <ostream>

#include "core/plan_types.h"
#include "core/scan.h"
#include "base/text.h"

namespace deid {
inline void PrintTo(const ReplacementPair& p, std::ostream* os) {
  *os << "(" << to_utf8(p.term) << " → " << to_utf8(p.written()) << ")";
}
inline void PrintTo(const ScanItem& i, std::ostream* os) { *os << "(" << to_utf8(i.term) << ", " << to_utf8(row_of(i.category).word) << ")"; }
}  // namespace deid
