// The records that the masking engine passes around: the user's terms as configured,
// and the replacement plan computed from them and a document's text.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace deid {

// (term, replacement): the literal text to find and what replaces it, either a label
// "［category］" or a free code inserted as written (possibly empty).
//
// A person called by surname and title (王先生, 歐陽醫師) is masked without the title: the
// last `kept_tail` characters of the term stay as written and only the surname before
// them takes the label's mask ("［姓名］先生", "██先生"). In the "code" style that mask is
// the code of `code_name` (the full name the document gives for that surname), or the
// term's own code when it gives none.
struct ReplacementPair {
  std::u32string term;
  std::u32string replacement;
  std::size_t kept_tail = 0;
  std::u32string code_name = {};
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
