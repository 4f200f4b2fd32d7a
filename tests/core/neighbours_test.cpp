// The generated table of forms and neighbours (tests/support/neighbours.h) through the
// engine as the text handler uses it: one plan for the case's text, then the masker.
#include <gtest/gtest.h>

#include "core/plan.h"
#include "options_guard.h"
#include "tests/support/neighbours.h"

using namespace deid;

namespace {

// The failures of `cases`, each case masked as a document of its own.
std::vector<std::string> failures(const std::vector<neighbours::Case>& cases) {
  std::vector<std::string> out;
  for (const neighbours::Case& c : cases) {
    deid::Run run;
    const std::u32string masked = replace_text(c.text, make_plan(c.text, {}, run.options), run);
    const std::string v = neighbours::verdict(c, masked);
    if (!v.empty()) out.push_back(v + ": " + c.what + " → " + to_utf8(masked));
  }
  return out;
}

}  // namespace

TEST(Neighbours, EveryFormBesideEveryNeighbour) {
  const std::vector<neighbours::Case> cases = neighbours::cases();
  const std::vector<std::string> wrong = failures(cases);
  EXPECT_TRUE(wrong.empty()) << neighbours::report(wrong, cases.size());
}

TEST(Neighbours, EveryFormWrappedOverTwoLines) {
  const std::vector<neighbours::Case> cases = neighbours::wrapped_cases();
  const std::vector<std::string> wrong = failures(cases);
  EXPECT_TRUE(wrong.empty()) << neighbours::report(wrong, cases.size());
}

// The rule's other side: real codes next to the same neighbours stay whole.
TEST(Neighbours, CodesJoinedLikeItemsStay) {
  const std::u32string kept[] = {
      U"訂單編號PC235516721／0912",   U"日期2023/05/01-2023/06/30", U"比例3/4，約0.75",
      U"編號110-09-12345678/2",       U"編號02-2345-6789-123",
      U"追蹤號碼8209123456789/820912345",
  };
  for (const std::u32string& t : kept) {
    deid::Run run;
    EXPECT_EQ(replace_text(t, make_plan(t, {}, run.options), run), t) << to_utf8(t);
  }
}

// A slash never continues a whole phone number: what stands on its other side is a second
// number cut short (0912-345-678/9 for ...679), one a reading garbled, or a count.
TEST(Neighbours, AWholePhoneNumberBesideASlashIsMasked) {
  const std::pair<std::u32string, std::u32string> cases[] = {
      {U"手機0912-345-678/9", U"手機［電話］/9"},
      {U"電話02-2345-6789/90", U"電話［電話］/90"},
      {U"(9037)458-694/0928829305", U"(9037)458-694/［電話］"},
      {U"共12/0928829305", U"共12/［電話］"},
      {U"0912345678／5", U"［電話］／5"},
      {U"日期2023/05/01，分數3/4", U"日期2023/05/01，分數3/4"},
  };
  for (const auto& [text, masked] : cases) {
    deid::Run run;
    EXPECT_EQ(to_utf8(replace_text(text, make_plan(text, {}, run.options), run)), to_utf8(masked)) << to_utf8(text);
  }
}

// A file or folder name holding a case (the cases a file name can hold) is masked by the
// same detectors as the text: the document's own plan is empty here, so only the name's
// own reading can find the item.
TEST(Neighbours, FileNamesHoldingASampleOfTheTable) {
  std::vector<neighbours::Case> cases;
  for (const neighbours::Case& c : neighbours::sample(neighbours::cases(), 7))
    if (c.text.find_first_of(U"/\\\n\r\t:*?\"<>|") == std::u32string::npos) cases.push_back(c);
  ASSERT_GT(cases.size(), 500u);
  std::vector<std::string> wrong;
  deid::Run run;
  for (const neighbours::Case& c : cases) {
    const std::u32string name = masked_file_name(c.text + U".docx", Plan{}, run.options);
    const std::string v = neighbours::verdict(c, name);
    if (!v.empty()) wrong.push_back(v + ": " + c.what + " → " + to_utf8(name));
  }
  EXPECT_TRUE(wrong.empty()) << neighbours::report(wrong, cases.size());
}
