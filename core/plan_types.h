// The records that the masking engine passes around: the user's terms as configured,
// and the replacement plan computed from them and a document's text.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/categories.h"

namespace deid {

// A term to find and what it is: the literal text to find, the category it is masked
// as, or a code of the user's own that replaces it exactly as written (possibly empty).
//
// A person called by surname and title (王先生, 歐陽醫師) is masked without the title: the
// last `kept_tail` characters of the term stay as written and only the surname before
// them takes the category's mask ("［姓名］先生", "██先生"). In the "code" style that mask is
// the code of `code_name` (the full name the document gives for that surname), or the
// term's own code when it gives none.
struct ReplacementPair {
  std::u32string term;
  Category category = Category::name;  // a pair with a code counts as a name
  std::optional<std::u32string> code = {};
  std::size_t kept_tail = 0;
  std::u32string code_name = {};

  ReplacementPair() = default;
  ReplacementPair(std::u32string t, Category c) : term(std::move(t)), category(c) {}
  // The pair a list line "term=written" asks for: a category's label ("［姓名］", "［出生日期］",
  // "［已遮蔽］", as lists have always spelled them) masks as that category, any other
  // text is a code.
  ReplacementPair(std::u32string t, std::u32string_view written);
  // Its category's label, or its code: how a list or a test writes the pair.
  std::u32string written() const;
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
