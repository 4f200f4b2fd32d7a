/*
 * Tests for the Regex and AhoCorasick searches. The Regex tests check Unicode character classes
 * and non-overlapping find_all with capture groups. They also check that answers stay the same
 * while several threads search with one shared pattern for long enough that it gets compiled. Each
 * AhoCorasick result is compared with the free find_all run for that pattern alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/text.h"
#include "core/aho_corasick.h"
#include "core/regex.h"

using namespace deid;

TEST(Regex, ClassesFollowUnicode) {
  struct Case {
    std::u32string pattern, text;
    bool matches;
  };
  // Each pattern is anchored at both ends and each text is a single character, so search is true
  // only when that character is in the class.
  const Case cases[] = {
      {U"^\\s$", U"\u3000", true},   {U"^\\s$", U"\u00a0", true},  {U"^\\s$", U"\u2028", true},
      {U"^\\s$", U"\u0085", true},   {U"^\\s$", U"\u200b", false}, {U"^\\s$", U"_", false},
      {U"^[\\s_]$", U"\u3000", true}, {U"^[\\s_]$", U"_", true},   {U"^[^\\s]$", U"\u3000", false},
      {U"^\\w$", U"王", true},        {U"^\\w$", U"_", true},       {U"^\\w$", U"，", false},
      {U"^\\w$", U"é", true},         {U"^\\d$", U"７", true},      {U"^\\d$", U"7", true},
      {U"^\\d$", U"七", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Regex(c.pattern).search(c.text), c.matches) << to_utf8(c.pattern) << " on U+" << std::hex << (unsigned)c.text[0];
}

TEST(Regex, FindAllGivesNonOverlappingMatchesAndGroups) {
  const Regex re(U"a(b)?");
  // "abaab" splits as "ab" at 0, "a" at 2 and "ab" at 3. The second call gives group 1's span for
  // each of those matches.
  const auto all = re.find_all(U"abaab");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].begin, 2u);
  const auto groups = re.find_all(U"abaab", 1);
  EXPECT_EQ(groups[0].begin, 1u);
  EXPECT_EQ(groups[1].size(), 0u);  // group unset
  EXPECT_THROW(Regex(U"("), Error);
}

// A pattern is interpreted until it has read enough text, then compiled to machine code
// while other threads may be matching with it: the answers never change.
TEST(Regex, AnswersTheSameBeforeAndAfterItIsCompiledToMachineCode) {
  // In the unit text, "123-中山路" and "456-民生街" match. The lookbehind rejects the "123" inside
  // "9123" because a digit comes before it.
  const Regex re(U"(?<![0-9])([0-9]{3})-[\\x{4e00}-\\x{9fff}]+(?:路|街)");
  const std::u32string unit = U"x123-中山路 9123-中正路，456-民生街。";
  const auto answers = [&](std::u32string_view text) {
    std::vector<std::size_t> out;
    for (const Span& m : re.find_all(text)) out.insert(out.end(), {m.begin, m.end});
    for (const Span& m : re.find_all(text, 1)) out.insert(out.end(), {m.begin, m.end});
    // The last two entries are the end of the match anchored at position 1, or 0 if there is none,
    // and whether search finds anything.
    const std::optional<Span> at = re.match_at(text, 1);
    out.push_back(at ? at->end : 0);
    out.push_back(re.search(text) ? 1 : 0);
    return out;
  };
  const std::vector<std::size_t> before = answers(unit);
  ASSERT_EQ(before.size(), 4u + 4u + 2u);  // two matches (9123 is no match), their groups
  EXPECT_EQ(before[0], 1u);
  EXPECT_EQ(before[4], 1u);  // group 1 of the first match: "123"
  // Each thread reads well past the point where the pattern is compiled.
  std::u32string long_text;
  for (int i = 0; i < 4000; ++i) long_text += unit;
  std::vector<std::size_t> counts(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < counts.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) counts[t] += re.find_all(long_text).size();
    });
  for (std::thread& t : threads) t.join();
  // Each thread makes three rounds over 4000 units, with two matches in each unit.
  for (std::size_t c : counts) EXPECT_EQ(c, 3u * 2u * 4000u);
  EXPECT_EQ(answers(unit), before);
}

TEST(AhoCorasick, AgreesWithRepeatedFind) {
  // 王小明 contains both 小明 and 王, and one pattern is empty. Each pattern must still get the same
  // list as a search for it alone.
  const std::vector<std::u32string> pats = {U"王小明", U"小明", U"明明", U"王", U""};
  const std::u32string text = U"王小明明明王小明王";
  const auto got = AhoCorasick(pats).non_overlapping(text);
  for (std::size_t i = 0; i < pats.size(); ++i) EXPECT_EQ(got[i], find_all(text, pats[i])) << to_utf8(pats[i]);
}
