// The patterns that find national ID numbers, phone numbers and e-mail addresses.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"

namespace deid {

struct PiiRow {
  std::u32string category;
  Regex pattern;
};
// Six rows, applied in this order: ID number, four phone shapes, e-mail address.
extern const std::vector<PiiRow> PII;

// A pattern match of category `tag` trimmed for use as a literal target or scan item:
// a phone number loses a prefix such as 手機 or (宅); then "_" and " " go from both ends.
std::u32string clean_pii(std::u32string_view s, std::u32string_view tag);

}  // namespace deid
