#include "core/pii.h"

namespace deid {

namespace {
std::vector<PiiRow> make_pii() {
  std::vector<PiiRow> rows;
  rows.push_back({U"身分證", Regex(U"[A-Za-z][12]\\d{8}")});
  rows.push_back({U"電話", Regex(U"\\(?[住手機宅公]?\\)?[\\s_]*09\\d{2}[-\\s]?\\d{3}[-\\s]?\\d{3}")});
  rows.push_back({U"電話", Regex(U"\\(0[2-8]\\d?\\)[-\\s]?\\d{3,4}[-\\s]?\\d{3,4}")});
  rows.push_back({U"電話", Regex(U"0[2-8]\\d?[-\\s]\\d{3,4}[-\\s]?\\d{3,4}")});
  rows.push_back({U"電話", Regex(U"0[2-8]\\d?[-\\s]?\\d{6,8}")});
  rows.push_back({U"Email", Regex(U"[\\w.+-]+@[\\w-]+\\.[\\w.-]+")});
  return rows;
}
const Regex PHONE_PREFIX(U"^[\\s_]*[(（]?[住手機宅公]+[)）]?[\\s_:：]*");
}  // namespace

const std::vector<PiiRow> PII = make_pii();

std::u32string clean_pii(std::u32string_view s, std::u32string_view tag) {
  if (tag == U"電話") {
    const auto m = PHONE_PREFIX.find_all(s);
    if (!m.empty()) s.remove_prefix(m.front().end);
  }
  const auto trimmed = [](char32_t c) { return c == U'_' || c == U' '; };
  while (!s.empty() && trimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && trimmed(s.back())) s.remove_suffix(1);
  return std::u32string(s);
}

}  // namespace deid
