// Labels and styles, the replacement plan, replace_text, literal targets and file names.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "core/options.h"
#include "base/text.h"
#include "core/plan.h"
#include "core/run.h"
#include "core/segmenter.h"
#include "core/survivors.h"
#include "options_guard.h"

using namespace deid;

class Masking : public OptionsTest {};

TEST_F(Masking, MaskLabelByStyle) {
  EXPECT_EQ(mask_label(deid::Category::phone, U"0912345678", run), U"［電話］");
  run.options.style = MaskStyle::block;
  EXPECT_EQ(mask_label(deid::Category::name, U"王小明", run), U"███");
  EXPECT_EQ(mask_label(deid::Category::name, U"王", run), U"██");
  EXPECT_EQ(mask_label(deid::Category::name, U"", run), U"███");
  run.options.style = MaskStyle::code;
  EXPECT_EQ(mask_label(deid::Category::name, U"王小明", run), U"甲");
  EXPECT_EQ(mask_label(deid::Category::name, U"李大華", run), U"乙");
  EXPECT_EQ(mask_label(deid::Category::name, U"王小明", run), U"甲");
  EXPECT_EQ(mask_label(deid::Category::national_id, U"A123456789", run), U"［身分證］");
  EXPECT_EQ(mask_label(deid::Category::name, U"", run), U"［姓名］");
  deid::Run next(run.options);  // a new run hands out codes afresh
  EXPECT_EQ(mask_label(deid::Category::name, U"李大華", next), U"甲");
}

TEST_F(Masking, CodesNeverRepeatWithinARun) {
  run.options.style = MaskStyle::code;
  std::vector<std::u32string> codes;
  for (int i = 0; i < 200; ++i) codes.push_back(mask_label(deid::Category::name, U"名" + std::u32string(1, U'\u4E00' + i), run));
  // The first 22 are the single characters as ever; then the sixty stem-branch pairs; then numbered.
  for (std::size_t i = 0; i < CODE_SEQUENCE.size(); ++i) EXPECT_EQ(codes[i], std::u32string(1, CODE_SEQUENCE[i]));
  EXPECT_EQ(codes[22], U"甲子");
  EXPECT_EQ(codes[23], U"乙丑");
  EXPECT_EQ(codes[32], U"甲戌");
  EXPECT_EQ(codes[81], U"癸亥");
  EXPECT_EQ(codes[82], U"第83人");
  EXPECT_EQ(codes[199], U"第200人");
  EXPECT_EQ(std::set<std::u32string>(codes.begin(), codes.end()).size(), codes.size());
  // No later code is a single code with something after it that a reader would take for it alone.
  for (std::size_t i = CODE_SEQUENCE.size(); i < codes.size(); ++i) EXPECT_GE(codes[i].size(), 2u);
  EXPECT_EQ(mask_label(deid::Category::name, U"名" + std::u32string(1, U'\u4E00' + 22), run), U"甲子");  // kept for the run
}

// Files masked at once by several workers: a name new to the run gets its code only in its
// file's turn, so the codes are those of the files masked one after another.
TEST(CodeTurns, NewNamesWaitForTheEarlierFiles) {
  deid::Run run(Options{.style = MaskStyle::code});
  auto turns = std::make_shared<FileTurns>(3);
  deid::Run first = run.for_file({}, turns, 0), second = run.for_file({}, turns, 1), third = run.for_file({}, turns, 2);
  std::u32string second_code, third_code;
  std::thread late([&] { second_code = mask_label(deid::Category::name, U"李大華", second); });
  std::thread later([&] {
    third_code = mask_label(deid::Category::name, U"陳美玲", third);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(mask_label(deid::Category::name, U"王小明", first), U"甲");
  EXPECT_EQ(mask_label(deid::Category::name, U"陳美玲", first), U"乙");
  turns->done(0);
  late.join();
  EXPECT_EQ(second_code, U"丙");
  turns->done(1);
  later.join();
  EXPECT_EQ(third_code, U"乙");  // given by the first file
  EXPECT_EQ(mask_label(deid::Category::name, U"王小明", run), U"甲");  // the run shares them all
}

// A file whose output only waits for its name hands the naming over and its worker goes
// on: the last steps run in file order, each once, on whichever thread ends the turn
// before it, and a file's turn comes only after the step of the file before it.
TEST(FileTurnsLastSteps, RunInFileOrderWithoutHoldingTheFinishingThread) {
  auto turns = std::make_shared<FileTurns>(4);
  std::vector<int> order;
  const auto step = [&](int i) { return [&order, i] { order.push_back(i); }; };
  turns->finish(2, step(2));  // returns at once: files 0 and 1 are not done
  turns->finish(1, step(1));
  EXPECT_TRUE(order.empty());
  std::thread waiter([&] {
    turns->wait_for_turn(3);
    order.push_back(30);  // after the steps of 0 to 2
  });
  turns->finish(0, step(0));  // runs 0, then the waiting 1 and 2
  waiter.join();
  turns->done(3);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 30}));
}

TEST(Labels, CategoryOfLabel) {
  EXPECT_EQ(category_of_label(U"［姓名］"), Category::name);
  EXPECT_EQ(category_of_label(U"［出生日期］"), Category::birth_date);
  EXPECT_EQ(category_of_label(U"［已遮蔽］"), Category::custom);
  EXPECT_EQ(category_of_label(U"［］"), std::nullopt);
  EXPECT_EQ(category_of_label(U"甲"), std::nullopt);
  EXPECT_EQ(category_of_label(U"［"), std::nullopt);
  EXPECT_EQ(category_of_label(U"[姓名]"), std::nullopt);
}

TEST_F(Masking, PlanIsLongestFirstWithConfiguredPairsWinning) {
  run.options.configured_terms_only = false;
  const Terms config = {{U"王小明", U"當事人甲"}, {U"A", U"x"}, {U"", U"y"}, {U"A", U"z"}};
  const Plan plan = make_plan(U"個案王小明住在臺北市大安區和平東路二段100號。", config, run.options);
  ASSERT_GE(plan.size(), 4u);
  for (std::size_t i = 1; i < plan.size(); ++i) EXPECT_GE(plan[i - 1].term.size(), plan[i].term.size());
  const auto find = [&](std::u32string_view t) {
    for (const auto& p : plan)
      if (p.term == t) return p.written();
    return std::u32string(U"<none>");
  };
  EXPECT_EQ(find(U"王小明"), U"當事人甲");  // detected too, but the configured code wins
  EXPECT_EQ(find(U"小明"), U"當事人甲");    // given name with the same code
  EXPECT_EQ(find(U"A"), U"x");
  EXPECT_EQ(find(U"臺北市大安區和平東路二段100號"), U"［地址］");
  EXPECT_EQ(find(U""), U"<none>");
}

TEST_F(Masking, GivenNamePairsFollowTheFullNamesLabel) {
  run.options.configured_terms_only = true;
  struct Case {
    ReplacementPair pair;
    std::u32string given;  // empty: none added
  };
  const Case cases[] = {
      {{U"歐陽志明", U"［姓名］"}, U"志明"},
      {{U"王小明", U"甲"}, U"小明"},
      {{U"王小明", U""}, U"小明"},
      {{U"王小明", U"［已遮蔽］"}, U""},
      {{U"文化路99號", U"［地址］"}, U""},
      {{U"王的明", U"［姓名］"}, U""},   // 的 never stands in a given name
      {{U"陳日期", U"［姓名］"}, U""},   // 日期 is not a name
      {{U"王明", U"［姓名］"}, U""},     // too short
      {{U"王小明a", U"［姓名］"}, U""},  // not all Han
      {{U"林老師", U"［姓名］"}, U""},   // a chat speaker with a title: 老師 stays elsewhere
      {{U"張主任", U"［姓名］"}, U""},
  };
  for (const Case& c : cases) {
    const Plan plan = make_plan(U"", {c.pair}, run.options);
    if (c.given.empty()) {
      EXPECT_EQ(plan.size(), 1u) << to_utf8(c.pair.term);
    } else {
      ASSERT_EQ(plan.size(), 2u) << to_utf8(c.pair.term);
      EXPECT_EQ(plan[1], (ReplacementPair{c.given, c.pair.written()}));
    }
  }
}

TEST_F(Masking, ReplaceTextAppliesPairsInOrder) {
  run.options.configured_terms_only = true;
  struct Case {
    std::vector<ReplacementPair> pairs;
    std::u32string in, out;
  };
  const Case cases[] = {
      {{{U"王小明", U"［姓名］"}}, U"王小明說", U"［姓名］說"},
      {{{U"王小明", U""}}, U"甲王小明乙", U"甲乙"},
      // equal length: the earlier pair wins even when the other starts further left
      {{{U"BC", U"x"}, {U"AB", U"y"}}, U"ABC", U"Ax"},
      // a one-character term also matches inside labels that earlier pairs inserted
      {{{U"王小明", U"［姓名］"}, {U"名", U"N"}}, U"王小明", U"［姓N］"},
      // a deletion joins text that a later pair then finds
      {{{U"XX", U""}, {U"王明", U"［姓名］"}}, U"王XX明", U"［姓名］"},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_text(c.in, detail::plan_as_given(c.pairs), run), c.out) << to_utf8(c.in);
}

TEST_F(Masking, SwitchedOffNamesSkipLabelledPairsOnly) {
  run.options.categories = {deid::Category::national_id, deid::Category::phone, deid::Category::email, deid::Category::address};
  const Plan plan = detail::plan_as_given({{U"王小明", U"［姓名］"}, {U"李大華", U"乙"}, {U"陳美玲", U"［已遮蔽］"}});
  EXPECT_EQ(replace_text(U"王小明、李大華、陳美玲", plan, run), U"王小明、乙、［已遮蔽］");
}

TEST_F(Masking, CodeStyleHandsOutCodesInPlanOrder) {
  run.options.style = MaskStyle::code;
  run.options.configured_terms_only = true;
  const Plan plan = make_plan(U"", {{U"王小明", U"［姓名］"}, {U"李志豪", U"［姓名］"}}, run.options);
  // 王小明, 李志豪, then the given names 小明 and 志豪: four different codes
  EXPECT_EQ(replace_text(U"志豪和王小明；小明 A123456789", plan, run), U"丁和甲；丙 ［身分證］");
  EXPECT_EQ(replace_text(U"李志豪", plan, run), U"乙");  // the same code in the next text of the run
}

// A field that holds only a person is masked whole, whether or not the plan knows the
// person; in the code style a person the text names gets the text's code.
TEST_F(Masking, PersonFieldsAreMaskedWholeAsNames) {
  const Plan plan = detail::plan_as_given({{U"王小明", U"［姓名］"}});
  struct Case {
    const char* what;
    MaskStyle style;
    bool names_on;
    std::u32string value, want;
  } cases[] = {
      {"a name the plan knows", MaskStyle::label, true, U"王小明", U"［姓名］"},
      {"a name the plan does not know", MaskStyle::label, true, U"陳美玲", U"［姓名］"},
      {"a Latin name", MaskStyle::label, true, U"Jane Doe", U"［姓名］"},
      {"initials", MaskStyle::label, true, U"CM", U"［姓名］"},
      {"a blank field stays", MaskStyle::label, true, U"  ", U"  "},
      {"blocks as long as the name", MaskStyle::block, true, U" 陳美玲 ", U"███"},
      {"the name's code", MaskStyle::code, true, U"王小明", U"甲"},
      {"names switched off: only the patterns", MaskStyle::label, false, U"陳美玲 0912345678", U"陳美玲 ［電話］"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    deid::Run r(run.options);
    r.options.style = c.style;
    if (!c.names_on) r.options.categories.erase(deid::Category::name);
    const Masker masker(plan, r);
    if (c.style == MaskStyle::code) EXPECT_EQ(masker.mask(std::u32string_view(U"王小明來電")), U"甲來電");
    EXPECT_EQ(masker.person(c.value), c.want);
    EXPECT_EQ(masker.person(masker.person(c.value)), c.style == MaskStyle::code ? U"乙" : c.want);
  }
}

// may_change is only a shortcut: where it says no, masking changes nothing.
TEST_F(Masking, MayChangeNeverMissesAChange) {
  const Masker masker(detail::plan_as_given({{U"王小明", U"［姓名］"}}), run);
  for (const char* v : {"rId12", "00A1B2C3", "1234567", "center", "A123456789", "a@b.tw", "02-2345-6789", "王小明",
                        "(02)2345678", "0912 345 678", "ＡＢ"}) {
    const std::u32string t = from_utf8(v);
    if (!masker.may_change(v)) EXPECT_EQ(masker.mask(t), t) << v;
  }
  EXPECT_FALSE(masker.may_change("rId12"));
  EXPECT_TRUE(masker.may_change("A123456789"));
  const Masker latin(detail::plan_as_given({{U"Jane", U"［姓名］"}}), run);
  EXPECT_TRUE(latin.may_change("Jane"));
}

TEST_F(Masking, LiteralTargets) {
  run.options.categories = {deid::Category::name, deid::Category::phone};
  const Plan plan = detail::plan_as_given({{U"王小明", U"［姓名］"}, {U"臺北市", U"［地址］"}, {U"老張", U"甲"}});
  const auto targets = literal_targets(U"手機0912345678 (02)2345-6789 A123456789 電話12345", plan, run.options);
  const std::set<std::u32string> expected = {U"王小明", U"老張", U"0912345678", U"(02)2345-6789"};
  EXPECT_EQ(targets, expected);
}

TEST_F(Masking, FileNames) {
  run.options.configured_terms_only = true;
  run.options.categories = {deid::Category::phone};
  struct Case {
    std::u32string name;
    std::vector<ReplacementPair> plan;
    std::u32string out;
  };
  const Case cases[] = {
      {U"王小明-報告.docx", {{U"王小明", U"［姓名］"}}, U"OOO-報告.docx"},
      {U"王小明-報告.docx", {{U"王小明", U"甲"}}, U"甲-報告.docx"},
      {U"陳志強_會談紀錄.txt", {}, U"OOO_會談紀錄.txt"},  // detected although no pair names it
      {U"會談紀錄.txt", {}, U"會談紀錄.txt"},
      {U".txt", {{U"txt", U"x"}}, U".x"},  // the whole name is the stem
      {U"a.b.txt", {{U"b", U"B"}}, U"a.B.txt"},
      // IDs, phones and e-mails as the text detectors find them, whatever the categories.
      {U"A123456789_會談紀錄.docx", {}, U"OOO_會談紀錄.docx"},
      {U"個案Ａ１２３４５６７８９.txt", {}, U"個案OOO.txt"},
      {U"聯絡0912-345-678、(02)2345-6789.txt", {}, U"聯絡OOO、OOO.txt"},
      {U"寄給abc.lin@gmail.com的信.pdf", {}, U"寄給OOO的信.pdf"},
      {U"王小明0912345678.docx", {{U"王小明", U"［姓名］"}}, U"OOOOOO.docx"},
      {U"訂單PC235516721_2023-05-01.pdf", {}, U"訂單PC235516721_2023-05-01.pdf"},
  };
  for (const Case& c : cases) EXPECT_EQ(masked_file_name(c.name, detail::plan_as_given(c.plan), run.options), c.out) << to_utf8(c.name);
  run.options.mask_file_names = false;
  EXPECT_EQ(masked_file_name(U"王小明-報告.docx", detail::plan_as_given({{U"王小明", U"［姓名］"}}), run.options), U"王小明-報告.docx");
}

TEST(FileNames, SplitExtension) {
  struct Case {
    std::u32string name, stem, ext;
  };
  const Case cases[] = {{U"a.txt", U"a", U".txt"}, {U".txt", U".txt", U""}, {U"..txt", U"..txt", U""},
                        {U"noext", U"noext", U""}, {U"a..txt", U"a.", U".txt"}, {U"a.", U"a", U"."}};
  for (const Case& c : cases) {
    const auto [stem, ext] = split_extension(c.name);
    EXPECT_EQ(stem, c.stem) << to_utf8(c.name);
    EXPECT_EQ(ext, c.ext) << to_utf8(c.name);
  }
}

// The plain way: search the whole text once per pair.
std::u32string apply_plain(std::u32string t, const std::vector<std::u32string_view>& terms,
                           const std::vector<std::u32string>& reps) {
  for (std::size_t i = 0; i < terms.size(); ++i)
    if (!terms[i].empty()) t = replace_all(t, terms[i], reps[i]);
  return t;
}

// Random texts over a small alphabet, with terms and replacements over the same letters,
// so that replacements create, join and split occurrences of later terms.
TEST(ApplyPairs, FastWayEqualsPlainWayOnRandomInputs) {
  std::mt19937 rng(12345);
  const std::u32string alphabet = U"王小明ab［］";
  const auto random_text = [&](std::size_t max_len) {
    std::u32string s(rng() % (max_len + 1), U' ');
    for (char32_t& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::u32string text = random_text(40);
    const std::size_t n = rng() % 6;
    std::vector<std::u32string> term_store, reps;
    for (std::size_t i = 0; i < n; ++i) {
      std::u32string t = random_text(3);
      term_store.push_back(t);
      reps.push_back(rng() % 4 == 0 ? std::u32string() : random_text(4));
    }
    std::vector<std::u32string_view> terms(term_store.begin(), term_store.end());
    ASSERT_EQ(detail::apply_pairs(text, terms, reps), apply_plain(text, terms, reps)) << "round " << round;
  }
}

// ID numbers, phone numbers and e-mail addresses are replaced in the text's own storage
// when no label is longer than its match, and in a new text otherwise; both give the same.
TEST_F(Masking, PatternMatchesAreReplacedWhetherTheLabelsAreShorterOrLonger) {
  struct Case {
    MaskStyle style;
    std::u32string text, masked;
  };
  const Case cases[] = {
      {MaskStyle::label, U"ID A123456789, 手機0912-345-678。", U"ID ［身分證］, 手機［電話］。"},
      {MaskStyle::label, U"a@b.tw 與 A123456789", U"［Email］ 與 ［身分證］"},  // the label outgrows the address
      {MaskStyle::block, U"x a@b.tw y:0912345678", U"x ██████ y:██████████"},
      {MaskStyle::label, U"A123456789、A123456789", U"［身分證］、［身分證］"},
  };
  for (const Case& c : cases) {
    run.options.style = c.style;
    const Masker masker(Plan{}, run);
    EXPECT_EQ(masker.mask(std::u32string(c.text)), c.masked) << to_utf8(c.text);
    EXPECT_EQ(masker.mask(std::u32string_view(c.text)), c.masked) << to_utf8(c.text);
  }
}

namespace {
// The original text put back from a marked masking: the masked text outside the pieces,
// each piece's original characters inside them. Fails the test when the pieces are out
// of order, overlap or leave the texts.
std::u32string put_back(const MarkedText& m, std::u32string_view original) {
  std::u32string out;
  std::size_t masked = 0, orig = 0;
  for (const MaskedPiece& p : m.pieces) {
    EXPECT_LE(masked, p.begin);
    EXPECT_LE(p.begin, p.end);
    EXPECT_LE(p.end, m.text.size());
    EXPECT_LE(p.original_begin, p.original_end);
    EXPECT_LE(p.original_end, original.size());
    if (p.begin < masked || p.end > m.text.size() || p.original_end > original.size()) return {};
    out += m.text.substr(masked, p.begin - masked);
    EXPECT_EQ(p.original_begin, orig + (p.begin - masked));
    out += original.substr(p.original_begin, p.original_end - p.original_begin);
    orig = p.original_end;
    masked = p.end;
  }
  return out + m.text.substr(masked);
}
}  // namespace

// A preview marks exactly what the masking replaced: each piece names its replacement in
// the masked text, the characters it replaced in the original and its category, also
// where a later term matched across an earlier replacement or a deletion joined text.
TEST_F(Masking, MarkedMaskingNamesEveryReplacedPiece) {
  run.options.configured_terms_only = true;
  struct Piece {
    std::u32string masked, original;
    deid::Category category;
  };
  struct Case {
    std::vector<ReplacementPair> pairs;
    std::u32string in;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {{{U"王小明", U"［姓名］"}, {U"臺北市", U"［地址］"}}, U"王小明住臺北市，電話0912-345-678。",
       {{U"［姓名］", U"王小明", deid::Category::name}, {U"［地址］", U"臺北市", deid::Category::address}, {U"［電話］", U"0912-345-678", deid::Category::phone}}},
      {{{U"王小明", U""}}, U"甲王小明乙", {{U"", U"王小明", deid::Category::name}}},
      // "名" matches inside the label that the first pair inserted: one piece
      {{{U"王小明", U"［姓名］"}, {U"名", U"N"}}, U"王小明與名", {{U"［姓N］", U"王小明", deid::Category::name}, {U"N", U"名", deid::Category::name}}},
      // the deletion joins 王 and 明, which the next pair takes in together with it
      {{{U"XX", U""}, {U"王明", U"［姓名］"}}, U"a王XX明b", {{U"［姓名］", U"王XX明", deid::Category::name}}},
      {{}, U"沒有個資", {}},
  };
  for (const Case& c : cases) {
    const MarkedText m = Masker(detail::plan_as_given(c.pairs), run).mask_marked(c.in);
    EXPECT_EQ(m.text, replace_text(c.in, detail::plan_as_given(c.pairs), run)) << to_utf8(c.in);
    ASSERT_EQ(m.pieces.size(), c.pieces.size()) << to_utf8(c.in);
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const MaskedPiece& p = m.pieces[i];
      EXPECT_EQ(m.text.substr(p.begin, p.end - p.begin), c.pieces[i].masked) << to_utf8(c.in) << " piece " << i;
      EXPECT_EQ(c.in.substr(p.original_begin, p.original_end - p.original_begin), c.pieces[i].original)
          << to_utf8(c.in) << " piece " << i;
      EXPECT_EQ(p.category, c.pieces[i].category) << to_utf8(c.in) << " piece " << i;
    }
    EXPECT_EQ(put_back(m, c.in), c.in);
  }
}

// An item that a paragraph break cuts is masked in each paragraph at exactly its own
// characters; whole items and codes that merely share its digits keep their own rule.
TEST_F(Masking, ItemsCutByAParagraphBreakAreMaskedPieceByPiece) {
  struct Case {
    std::vector<std::u32string> in, want;
  };
  const std::u32string id = U"A123456789";
  const Case cases[] = {
      {{U"電話0912-345-", U"678，請聯絡。"}, {U"電話［電話］", U"［電話］，請聯絡。"}},
      {{U"身分證A12345", U"6789號"}, {U"身分證［身分證］", U"［身分證］號"}},
      {{U"信箱abc.lin@", U"gmail.com，謝謝"}, {U"信箱［Email］", U"［Email］，謝謝"}},
      // a whole number sharing the first piece's digits, and a room number that is the
      // first piece, are no pieces of it
      {{U"電話0912-345-", U"678。", U"另一支0912-888-999。", U"第0912室"},
       {U"電話［電話］", U"［電話］。", U"另一支［電話］。", U"第0912室"}},
      // two whole items on two paragraphs are not glued into one longer number
      {{U"0912-345-678", U"02-2345-6789"}, {U"［電話］", U"［電話］"}},
      // codes and dates stay whole
      {{U"訂單編號PC2355", U"16721"}, {U"訂單編號PC2355", U"16721"}},
      {{U"日期2023/05/", U"01"}, {U"日期2023/05/", U"01"}},
      {{U"沒有個資"}, {U"沒有個資"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::string what;
    for (const auto& p : c.in) what += to_utf8(p) + "⏎";
    EXPECT_EQ(Masker(Plan{}, run).mask_paragraphs(c.in), c.want) << what;
  }
}

TEST_F(Masking, AnItemCutByAParagraphBreakIsCountedOnceAndCheckedForWhole) {
  run.options.style = MaskStyle::block;
  const std::vector<std::u32string> in{U"電話0912-345-", U"678。"};
  EXPECT_EQ(Masker(Plan{}, run).mask_paragraphs(in), (std::vector<std::u32string>{U"電話█████████", U"███。"}));
  EXPECT_EQ(run.tally.counts(), (std::map<std::u32string, std::size_t>{{U"電話", 1}}));
  EXPECT_EQ(run.found.items().count(U"0912-345-\n678"), 1u);
}

// On random texts whose replacements create, join and split later occurrences, the
// marked masking gives the masked text of mask(), and its pieces put the original back.
TEST_F(Masking, MarkedMaskingPutsTheOriginalBackOnRandomInputs) {
  run.options.configured_terms_only = true;
  std::mt19937 rng(4242);
  const std::u32string alphabet = U"王小明ab［］";
  const auto random_text = [&](std::size_t max_len) {
    std::u32string s(rng() % (max_len + 1), U' ');
    for (char32_t& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 5000; ++round) {
    const std::u32string text = random_text(40);
    std::vector<ReplacementPair> pairs;
    for (std::size_t i = rng() % 6; i > 0; --i) pairs.push_back({random_text(3), rng() % 4 == 0 ? U"" : random_text(4)});
    const Plan plan = detail::plan_as_given(pairs);
    const MarkedText m = Masker(plan, run).mask_marked(text);
    ASSERT_EQ(m.text, Masker(plan, run).mask(text)) << "round " << round;
    ASSERT_EQ(put_back(m, text), text) << "round " << round;
  }
}

// A person called by surname and title loses the surname and keeps the title, in every
// style; in the "code" style the surname takes the code of the full name the document
// gives, or a code of its own.
TEST_F(Masking, SurnameAndTitleKeepTheTitle) {
  if (!segmenter_available()) GTEST_SKIP() << "no segmenter data";
  struct Case {
    MaskStyle style;
    std::u32string text, masked;
  };
  const Case cases[] = {
      {MaskStyle::label, U"今天王先生來電，林醫師說陳小姐與張阿姨都好，李老師也同意。",
       U"今天［姓名］先生來電，［姓名］醫師說［姓名］小姐與［姓名］阿姨都好，［姓名］老師也同意。"},
      {MaskStyle::block, U"今天王先生來電，歐陽醫師也來了。", U"今天██先生來電，██醫師也來了。"},
      {MaskStyle::code, U"個案王小明到校。王先生來電，林醫師說明病情。", U"個案甲到校。甲先生來電，乙醫師說明病情。"},
  };
  for (const Case& c : cases) {
    deid::Run r(Options{.style = c.style});
    EXPECT_EQ(replace_text(c.text, make_plan(c.text, {}, r.options), r), c.masked) << to_utf8(c.text);
  }
}

// A title after a word that is no surname, or after a surname character inside a word,
// stays as it is; and a titled surname adds no given-name pair.
TEST_F(Masking, TitlesAfterOrdinaryWordsStay) {
  if (!segmenter_available()) GTEST_SKIP() << "no segmenter data";
  const std::u32string text = U"英文老師和歷史老師都說要向老師報告，那位先生也同意。音樂老師請假。";
  const Plan plan = make_plan(text, {}, run.options);
  EXPECT_EQ(replace_text(text, plan, run), text);
  const std::u32string titled = U"王先生來電。";
  for (const auto& p : make_plan(titled, {}, run.options)) EXPECT_NE(p.term, U"先生");
}

// A term the plan holds is masked in every spelling the check of the output reads as it:
// spaced, broken over a line (the break stays, so the text keeps its lines), with an
// invisible character inside, in compatibility or fullwidth forms. Left as it stood, such
// a place would fail the output check and the whole file with it.
TEST_F(Masking, OtherSpellingsOfATermAreMaskedAsTheCheckReadsThem) {
  ReplacementPair titled(U"王先生", Category::name);
  titled.kept_tail = 2;
  const std::vector<ReplacementPair> pairs = {{U"黃玲", U"［姓名］"},        {U"賴子軒", U"［姓名］"},
                                              {U"江和平", U"［姓名］"},      {U"林小明", U"［姓名］"},
                                              {U"Maria Santos", U"［姓名］"}, titled,
                                              {U"12345678", Category::medical_record}, {U"陳 大 同", U"［姓名］"}};
  const Plan plan = detail::plan_as_given(pairs);
  struct Case {
    std::u32string in, masked;
  };
  const Case cases[] = {
      {U"母　　黃　玲　五十三歲", U"母　　［姓名］　五十三歲"},  // a table cell padded with ideographic spaces
      {U"請賴 子 軒協助聯絡", U"請［姓名］協助聯絡"},
      {U"母江\n和平（二十八歲）", U"母［姓名］\n（二十八歲）"},
      {U"母江\r\n和平", U"母［姓名］\r\n"},
      {U"個案姓名：黃\u200b玲、賴\u00ad子\u2060軒", U"個案姓名：［姓名］、［姓名］"},
      {U"\uF9F4小明說", U"［姓名］說"},  // a compatibility ideograph 林
      {U"案主ＭａｒｉａＳａｎｔｏｓ", U"案主［姓名］"},
      {U"王 先生來電", U"［姓名］先生來電"},
      // the whole-token rule of the check holds here too: a longer code stays whole
      {U"病歷號12345678，檢驗單號912345678、1234 5678", U"病歷號［病歷號］，檢驗單號912345678、［病歷號］"},
      {U"黃玲、黃玲", U"［姓名］、［姓名］"},
      // a name the plan holds only as a form spaced it: the same person in prose
      {U"緊急聯絡人變更為陳大同（弟弟）", U"緊急聯絡人變更為［姓名］（弟弟）"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replace_text(c.in, plan, run), c.masked) << to_utf8(c.in);
    EXPECT_FALSE(SurvivorSearch(plan, run).find(c.masked)) << to_utf8(c.in);
    const MarkedText m = Masker(plan, run).mask_marked(c.in);
    EXPECT_EQ(m.text, c.masked) << to_utf8(c.in);
    EXPECT_EQ(put_back(m, c.in), c.in) << to_utf8(c.in);
  }
}

// A planned name that a paragraph break cuts (社工呂⏎筱涵 in a Word document): each
// paragraph's piece is masked, the surname is not left before its given name.
TEST_F(Masking, ANameCutByAParagraphBreakIsMaskedInEachParagraph) {
  const Plan plan = detail::plan_as_given({{U"呂筱涵", U"［姓名］"}, {U"筱涵", U"［姓名］"}});
  EXPECT_EQ(Masker(plan, run).mask_paragraphs({U"社工呂", U"筱涵協助申請。", U"筱涵說"}),
            (std::vector<std::u32string>{U"社工［姓名］", U"［姓名］協助申請。", U"［姓名］說"}));
  deid::Run blocks(Options{.style = MaskStyle::block});
  EXPECT_EQ(Masker(plan, blocks).mask_paragraphs({U"社工呂", U"筱涵協助"}),
            (std::vector<std::u32string>{U"社工█", U"██協助"}));
}

// A name broken over a line whose given name the plan also masks alone: the name goes
// whole, the surname is not left before the masked given name.
TEST_F(Masking, ANameBrokenOverALineGoesWholeBeforeItsGivenName) {
  const Plan plan = detail::plan_as_given({{U"呂士豪", U"［姓名］"}, {U"士豪", U"［姓名］"}, {U"陳大同", U"［姓名］"}, {U"大同", U"［姓名］"}});
  struct Case {
    std::u32string in, masked;
  };
  const Case cases[] = {
      {U"陳述人呂\n士豪謹陳述，士豪說", U"陳述人［姓名］\n謹陳述，［姓名］說"},
      {U"陳述人呂士\r\n豪謹陳述", U"陳述人［姓名］\r\n謹陳述"},
      {U"案父陳 大同、大同說", U"案父［姓名］、［姓名］說"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replace_text(c.in, plan, run), c.masked) << to_utf8(c.in);
    const MarkedText m = Masker(plan, run).mask_marked(c.in);
    EXPECT_EQ(m.text, c.masked) << to_utf8(c.in);
    EXPECT_EQ(put_back(m, c.in), c.in) << to_utf8(c.in);
  }
}

// In the "code" style every spelling of a person takes that person's code.
TEST_F(Masking, OtherSpellingsTakeTheCodeOfTheirPerson) {
  deid::Run r(Options{.style = MaskStyle::code});
  const Plan plan = detail::plan_as_given({{U"王小明", Category::name}, {U"陳美玲", Category::name}});
  EXPECT_EQ(replace_text(U"陳\u3000美玲與王小明，王\n小明", plan, r), U"乙與甲，甲\n");
}

// Whatever the terms and however blanks, line breaks and invisible characters break
// them up, the check of the output finds none of them in the masked text.
TEST_F(Masking, TheOutputCheckFindsNothingInAnyMaskedText) {
  run.options.configured_terms_only = true;
  std::mt19937 rng(2929);
  const std::u32string letters = U"王小明林美", gaps = U" \u3000\n\u200b";
  for (int round = 0; round < 3000; ++round) {
    std::u32string text(rng() % 41, U' ');
    for (char32_t& c : text) c = rng() % 3 == 0 ? gaps[rng() % gaps.size()] : letters[rng() % letters.size()];
    std::vector<ReplacementPair> pairs;
    for (std::size_t i = 1 + rng() % 4; i > 0; --i) {
      std::u32string term(2 + rng() % 2, U' ');
      for (char32_t& c : term) c = letters[rng() % letters.size()];
      pairs.emplace_back(std::move(term), rng() % 3 == 0 ? std::u32string(U"甲") : std::u32string(U"［姓名］"));
    }
    const Plan plan = detail::plan_as_given(pairs);
    const std::u32string masked = replace_text(text, plan, run);
    ASSERT_FALSE(SurvivorSearch(plan, run).find(masked)) << "round " << round << ": " << to_utf8(text) << " → " << to_utf8(masked);
    const MarkedText m = Masker(plan, run).mask_marked(text);
    ASSERT_EQ(m.text, masked) << "round " << round;
    ASSERT_EQ(put_back(m, text), text) << "round " << round;
  }
}
