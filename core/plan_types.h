// The records that the masking engine passes around: the user's terms as configured,
// and the replacement plan computed from them and a document's text.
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

// The user's terms: the pairs of the terms list, the checklist and the custom lines, in
// the order given. Terms may repeat or be empty; nothing is sorted.
struct Terms : std::vector<ReplacementPair> {
  using std::vector<ReplacementPair>::vector;
};

class Plan;
namespace detail {
// A plan holding `pairs` exactly as given, for tests of the replacement order.
Plan plan_as_given(std::vector<ReplacementPair> pairs);
}  // namespace detail

// The replacement plan of one document: distinct non-empty terms, longest first,
// configured pairs winning over detected ones. Only make_plan establishes that.
class Plan {
 public:
  Plan() = default;
  using const_iterator = std::vector<ReplacementPair>::const_iterator;
  const_iterator begin() const { return pairs_.begin(); }
  const_iterator end() const { return pairs_.end(); }
  std::size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }
  const ReplacementPair& operator[](std::size_t i) const { return pairs_[i]; }
  const std::vector<ReplacementPair>& pairs() const { return pairs_; }
  bool operator==(const Plan&) const = default;

 private:
  explicit Plan(std::vector<ReplacementPair> pairs) : pairs_(std::move(pairs)) {}
  friend Plan detail::plan_as_given(std::vector<ReplacementPair> pairs);
  friend struct PlanMaker;
  std::vector<ReplacementPair> pairs_;
};

}  // namespace deid
