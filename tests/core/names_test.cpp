// Name and address detection on the shapes that case records hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/lexicon.h"
#include "printers.h"
#include "core/names.h"
#include "core/plan.h"
#include "core/segmenter.h"
#include "base/text.h"
#include "options_guard.h"

using namespace deid;

namespace {
bool has(const std::vector<std::u32string>& v, std::u32string_view s) { return std::find(v.begin(), v.end(), s) != v.end(); }
}  // namespace

TEST(Lexicon, TablesHaveTheirSizes) {
  EXPECT_EQ(SURNAME.size(), 116u);
  EXPECT_EQ(COMPOUND.size(), 36u);
  EXPECT_EQ(GIVEN_STOP.size(), 148u);
  EXPECT_EQ(BAD_START.size(), 37u);
  EXPECT_EQ(NER_STOP.size(), 49u);
  EXPECT_EQ(FIELD_WORDS.size(), 44u);
  EXPECT_EQ(NAME_LABELS.size(), 23u);
  EXPECT_EQ(PLACE_TAIL.size(), 12u);
  EXPECT_EQ(NUMERAL_CHARS.size(), 20u);
}

TEST(Names, LooksName) {
  struct Case {
    std::u32string s;
    bool yes;
  };
  const Case cases[] = {{U"王小明", true},   {U"歐陽志明", true}, {U"王", false},     {U"王小明華明", false},
                        {U"王a", false},     {U"姓名", false},    {U"的小明", false}, {U"王生日", false},
                        {U"陳電話明", false}, {U"小明", true}};
  for (const Case& c : cases) EXPECT_EQ(looks_name(c.s), c.yes) << to_utf8(c.s);
}

TEST(Names, PlaceFollows) {
  struct Case {
    std::u32string text;
    std::size_t end;
    bool yes;
  };
  const Case cases[] = {{U"林森路", 2, true},  {U"林森", 2, false},    {U"林森三段", 2, true},
                        {U"林森5號", 2, true}, {U"林森5", 2, false},   {U"林森一樓", 2, false},
                        {U"林森說", 2, false}, {U"林森十", 2, false}};
  for (const Case& c : cases) EXPECT_EQ(place_follows(c.text, c.end), c.yes) << to_utf8(c.text);
}

TEST(Names, TrimTail) {
  EXPECT_EQ(trim_tail(U"王小明與"), U"王小明");
  EXPECT_EQ(trim_tail(U"王的的"), U"王的");  // never below two characters
  EXPECT_EQ(trim_tail(U"王小明"), U"王小明");
}

TEST(Names, DetectInCaseRecordShapes) {
  struct Case {
    std::u32string text;
    std::vector<std::u32string> found, not_found;
  };
  const Case cases[] = {
      {U"個案王小明與母親會談", {U"王小明"}, {U"王小明與"}},
      {U"轉介人:導師王小明", {U"王小明"}, {U"導師王小"}},
      {U"社工員：陳美玲", {U"陳美玲"}, {}},
      {U"個案住林森路", {}, {U"林森路"}},
      {U"吳林秀英今天來", {U"吳林秀英"}, {U"林秀英"}},  // the shorter name inside is removed
      {U"上官婉兒說", {U"上官婉兒"}, {}},
      {U"聯絡人：小王。老李來了", {}, {U"小王", U"老李"}},
      {U"no Han characters at all", {}, {}},
      {U"他去了歐洲", {}, {U"歐洲"}},
  };
  for (const Case& c : cases) {
    const auto names = detect_names(c.text);
    for (const auto& n : c.found) EXPECT_TRUE(has(names, n)) << to_utf8(c.text) << " should give " << to_utf8(n);
    for (const auto& n : c.not_found) EXPECT_FALSE(has(names, n)) << to_utf8(c.text) << " gave " << to_utf8(n);
  }
}

// Names as people write them, and the ordinary words, places and organisations around
// them that are no names. Needs the segmenter's data.
TEST(Names, AsPeopleWriteThem) {
  if (!segmenter_available()) GTEST_SKIP() << "no segmenter data";
  struct Case {
    std::u32string text;
    std::vector<std::u32string> found, not_found;
  };
  const Case cases[] = {
      // The name ends where the next word begins.
      {U"個案姓名：王小明／個案王小明今日到會談室", {U"王小明"}, {U"王小明今"}},
      {U"個案陳美月今天到會談室", {U"陳美月"}, {U"陳美"}},
      {U"陳芳今天沒來", {U"陳芳"}, {U"陳芳今"}},
      {U"輔導主任林宇表示", {U"林宇"}, {U"主任林宇", U"林宇表"}},
      // Rare surnames, two surnames, 氏 names, after labels, in lists, speech and after verbs.
      {U"個案姓名：連寶珠", {U"連寶珠"}, {}},
      {U"班上同學連宜蓁、湯秀英都在", {U"連宜蓁", U"湯秀英"}, {}},
      {U"案姊楊黃月娥表示", {U"楊黃月娥"}, {}},
      {U"客戶說：「我是林浩然」", {U"林浩然"}, {}},
      {U"我要告卓傑侵占", {U"卓傑"}, {}},
      {U"詹勇、陳芳、蕭強都來了", {U"詹勇", U"陳芳", U"蕭強"}, {}},
      {U"看護阮氏香今天請假", {U"阮氏香"}, {}},
      // Other scripts and shapes.
      {U"英文姓名：Wendy Ko", {U"Wendy Ko"}, {}},
      {U"外籍看護Maria Santos陪同就醫", {U"Maria Santos"}, {}},
      {U"護照姓名：CHEN, MEI-LING", {U"CHEN, MEI-LING"}, {}},
      {U"與家長比令·瓦歷電話聯繫", {U"比令·瓦歷"}, {U"家長比令·瓦歷"}},
      {U"姓名：陳　明　　性別：男", {U"陳　明"}, {}},
      {U"14:26\t俊宏\t我晚點到", {U"俊宏"}, {}},
      {U"姓名,手機\nMaria Santos,0912345678", {U"Maria Santos"}, {}},
      // Ordinary words, places and organisations.
      {U"許多人常常來，程序比較繁瑣，謝謝", {}, {U"許多人", U"常常", U"程序比", U"謝謝"}},
      {U"本人曾致電貴公司", {}, {U"曾致電"}},
      {U"轉介馬偕紀念醫院與董氏基金會，也可撥張老師專線", {}, {U"馬偕紀念", U"董氏", U"張老師"}},
      {U"他住在高雄，周末都在顧孫子", {}, {U"高雄", U"顧孫子", U"周末"}},
      {U"大樓的安全門常常沒有關好", {}, {U"安全門"}},
  };
  for (const Case& c : cases) {
    const auto names = detect_names(c.text);
    for (const auto& n : c.found) EXPECT_TRUE(has(names, n)) << to_utf8(c.text) << " should give " << to_utf8(n);
    for (const auto& n : c.not_found) EXPECT_FALSE(has(names, n)) << to_utf8(c.text) << " gave " << to_utf8(n);
  }
}

// A name written with invisible or compatibility characters, or broken by the wrap of a
// paragraph, is masked in every form it takes.
TEST(Names, EveryFormOfANameIsMasked) {
  if (!segmenter_available()) GTEST_SKIP() << "no segmenter data";
  const std::u32string text =
      U"個案王小明今日到會談室，王\u200b小明表示睡不好，\uf9f4美玲與王小明同住，社工建議王小明與家人討論\n"
      U"王小明的近況。";
  deid::Run run;
  const std::u32string masked = replace_text(text, make_plan(text, {}, run.options), run);
  EXPECT_EQ(masked.find(U"小明"), std::u32string::npos) << to_utf8(masked);
  EXPECT_EQ(masked.find(U"美玲"), std::u32string::npos) << to_utf8(masked);
  EXPECT_NE(masked.find(U"今日到會談室"), std::u32string::npos) << to_utf8(masked);
}

// A name broken over a short line (a narrow column, a table cell, a line that starts
// just before the name) is found whole and masked on both lines; a roster's lines of
// two-character names stay apart.
TEST(Names, ANameBrokenOverAShortLineIsFoundWhole) {
  if (!segmenter_available()) GTEST_SKIP() << "no segmenter data";
  struct Case {
    std::u32string text, gone, kept;
  };
  const Case cases[] = {
      {U"心跳每分鐘98下。\n社工呂\n筱涵協助申請長照服務。", U"呂", U"協助申請長照服務"},
      {U"主治醫師鄭信\n宏醫師說明病情後，家屬同意出院。", U"鄭", U"醫師說明病情後"},
      {U"禁止吳\r\n昱翔接近我和小孩。", U"吳", U"接近我和小孩"},
      {U"督導歐陽健\n鴻陪同訪視。", U"鴻", U"陪同訪視"},
  };
  for (const Case& c : cases) {
    deid::Run run;
    const std::u32string masked = replace_text(c.text, make_plan(c.text, {}, run.options), run);
    EXPECT_EQ(masked.find(c.gone), std::u32string::npos) << to_utf8(masked);
    EXPECT_NE(masked.find(c.kept), std::u32string::npos) << to_utf8(masked);
  }
  for (const std::u32string& n : detect_names(U"名單：\n林宏\n陳偉\n張三\n李四\n"))
    EXPECT_EQ(n.find(U'\n'), std::u32string::npos) << to_utf8(n);
}

// A chat speaker whose surname is a character no given name has (曾), or a married
// woman's two surnames, is a speaker all the same.
TEST(Names, ChatSpeakersWithEverySurname) {
  if (!segmenter_available()) GTEST_SKIP() << "no segmenter data";
  const std::u32string chat = U"陳曾宜蓁：早安\n志明：不好意思剛剛在忙\n陳曾宜蓁：記得帶健保卡\n曾美玲：好的\n曾美玲：收到\n";
  const auto names = detect_names(chat);
  for (const std::u32string_view n : {U"陳曾宜蓁", U"曾美玲"}) EXPECT_TRUE(has(names, std::u32string(n))) << to_utf8(n);
  // A tabbed chat read back with blanks for its tabs (from a PDF); a timetable's
  // entries stay.
  const std::u32string blanks =
      U"19:05 李強 今天有去上學嗎？\n19:20 許美華 有，剛到\n21:12 李強 好的謝謝\n22:45 許美華 晚安\n"
      U"09:00 開會 討論預算\n10:00 開會 討論人事\n";
  const auto timed = detect_names(blanks);
  for (const std::u32string_view n : {U"李強", U"許美華"}) EXPECT_TRUE(has(timed, std::u32string(n))) << to_utf8(n);
  EXPECT_FALSE(has(timed, U"開會"));
}

TEST(Names, RoadNameIsDroppedOnlyWhenEveryOccurrenceContinuesAPlace) {
  std::set<std::u32string> cand = {U"林森"};
  EXPECT_TRUE(prune_names(cand, U"住林森路，林森路口").empty());
  EXPECT_EQ(prune_names(cand, U"住林森路，林森來了"), std::vector<std::u32string>{U"林森"});
  EXPECT_TRUE(prune_names({U"小王"}, U"小王").empty());     // NER_STOP
  EXPECT_TRUE(prune_names({U"明小華"}, U"明小華").empty()); // no surname
  EXPECT_TRUE(prune_names({U"林村"}, U"林村長").empty());    // ends like a place
}

TEST(Names, ResultIsInOrderOfFirstOccurrence) {
  const auto names = detect_names(U"個案李大華和陳美玲，還有王志強。");
  EXPECT_EQ(names, (std::vector<std::u32string>{U"李大華", U"陳美玲", U"王志強"}));
}

class Addresses : public OptionsTest {};

TEST_F(Addresses, WholeAddressesInEveryForm) {
  struct Case {
    std::u32string text;
    std::vector<std::u32string> addresses;
  };
  const Case cases[] = {
      {U"住新北市板橋區文化路99號5樓", {U"新北市板橋區文化路99號5樓"}},
      {U"住文化路99號", {U"文化路99號"}},
      {U"他住在文化路99號", {U"文化路99號"}},
      {U"台中市西屯區臺灣大道三段99號之1 12樓", {U"台中市西屯區臺灣大道三段99號之1 12樓"}},
      {U"高雄市苓雅區四維三路2號3樓之1，在中山路10巷2弄5號301室", {U"高雄市苓雅區四維三路2號3樓之1", U"中山路10巷2弄5號301室"}},
      {U"文化路９９號", {U"文化路９９號"}},
      {U"地址：23049新北市新店區中正路100號七樓", {U"23049新北市新店區中正路100號七樓"}},
      {U"(106)臺北市大安區和平東路二段 100 號 7F", {U"(106)臺北市大安區和平東路二段 100 號 7F"}},
      {U"臺北市中山區中山北路三段一二〇號十二樓之三", {U"臺北市中山區中山北路三段一二〇號十二樓之三"}},
      {U"戶籍：臺北縣板橋市文化路一段5號", {U"臺北縣板橋市文化路一段5號"}},
      {U"宜蘭縣三星鄉天山村5鄰天送埤路12號", {U"宜蘭縣三星鄉天山村5鄰天送埤路12號"}},
      {U"南投縣仁愛鄉發祥村3鄰12號", {U"南投縣仁愛鄉發祥村3鄰12號"}},
      {U"案家位於東區勝利路42巷34弄393號15樓之4。", {U"東區勝利路42巷34弄393號15樓之4"}},
      {U"臺北市大安區和平東路二段１００號Ｂ１", {U"臺北市大安區和平東路二段１００號Ｂ１"}},
      {U"沒有地址的句子，110年度家護字第123號，第3號診間", {}},
      // As a PDF reads it: a blank between Han characters and digits, a line of the page
      // or of a table cell ending inside the address.
      {U"連江縣北竿鄉中山北路五段 358 之 6 號十七樓", {U"連江縣北竿鄉中山北路五段 358 之 6 號十七樓"}},
      {U"高雄市左營區博愛路 286 號 16 樓之 7", {U"高雄市左營區博愛路 286 號 16 樓之 7"}},
      {U"臺北市萬華區溪洲路三段\n295號16樓之7，", {U"臺北市萬華區溪洲路三段\n295號16樓之7"}},
      // A short line of a page or a cell ending inside a village, road or district name.
      {U"嘉義縣鹿草鄉中正\n村15鄰224號，", {U"嘉義縣鹿草鄉中正\n村15鄰224號"}},
      {U"高雄市楠梓區中山北\n路二段223之三號4樓", {U"高雄市楠梓區中山北\n路二段223之三號4樓"}},
      {U"屏東縣三地門鄉和\n平村14鄰仁愛\r\n路7號", {U"屏東縣三地門鄉和\n平村14鄰仁愛\r\n路7號"}},
      {U"新北市板\n橋區文化路99號", {U"新北市板\n橋區文化路99號", U"文化路99號"}},
      // A whole address ending its line: a table's next row number is no part of it.
      {U"1,文化路99號3樓之1\n10,王小明", {U"文化路99號3樓之1"}},
      {U"屏東縣來義鄉五福一路一\n〇二號", {U"屏東縣來義鄉五福一路一\n〇二號"}},
      // A line that ends in punctuation is not glued to the next.
      {U"請轉交。\n文化路99號", {U"文化路99號"}},
  };
  for (const Case& c : cases) EXPECT_EQ(detect_addresses(c.text), c.addresses) << to_utf8(c.text);
}

TEST_F(Addresses, AnAddressInsideALongerOneIsListedWhenItAlsoStandsAlone) {
  // Both are needed: the longer one where it stands, the shorter one where it stands alone.
  EXPECT_EQ(detect_addresses(U"住臺北市文化路99號。文化路99號"), (std::vector<std::u32string>{U"臺北市文化路99號", U"文化路99號"}));
}

TEST_F(Addresses, AMaskedAddressLeavesNothingBehind) {
  const std::u32string text = U"戶籍地址：10617臺北市大安區羅斯福路四段一號三樓之2，通訊：大安區羅斯福路四段1號";
  const std::u32string masked = replace_text(text, make_plan(text, {}, run.options), run);
  EXPECT_EQ(masked, U"戶籍地址：［地址］，通訊：［地址］");
}

TEST_F(Addresses, AutoDetectFollowsTheCategorySwitches) {
  const std::u32string text = U"個案王小明。住文化路99號";
  run.options.categories = {deid::Category::address};
  EXPECT_EQ(auto_detect(text, run.options.categories), (std::vector<ReplacementPair>{{U"文化路99號", U"［地址］"}}));
  run.options.categories = {deid::Category::name};
  EXPECT_EQ(auto_detect(text, run.options.categories), (std::vector<ReplacementPair>{{U"王小明", U"［姓名］"}}));
  EXPECT_EQ(auto_detect(text, {deid::Category::name, deid::Category::address}).size(), 2u);
  EXPECT_TRUE(auto_detect(text, {}).empty());
}

// A long text is segmented in pieces; the pieces must give the names the whole text gives,
// in lines and in one very long line, with names on every side of the pieces' ends.
TEST(Names, SegmenterNamesOfALongTextAreThoseOfTheWholeText) {
  if (segment(U"中").empty()) GTEST_SKIP() << "no segmenter data";
  const std::u32string sentences[] = {U"社工與個案陳志明會談，", U"林美玲表示，", U"案主張雅婷在校。", U"王小明\r\n",
                                       U"黃大偉說明近況\n", U"與吳建宏討論 "};
  for (const bool lines : {true, false}) {
    SCOPED_TRACE(lines ? "in lines" : "in one line");
    std::u32string text;
    for (std::size_t i = 0; text.size() < 300000; ++i) {
      std::u32string s = sentences[i % std::size(sentences)];
      if (!lines)
        for (char32_t& c : s)
          if (c == U'\r' || c == U'\n') c = U'，';
      text += s;
    }
    std::set<std::u32string> whole;
    const std::vector<TaggedWord> words = segment(text);
    ASSERT_FALSE(words.empty());
    for (std::size_t k = 0; k < words.size(); ++k) {
      const TaggedWord& w = words[k];
      const std::u32string_view word = std::u32string_view(text).substr(w.begin, w.end - w.begin);
      if ((w.tag == "nr" || w.tag == "nrfg") && word.size() >= 2 && word.size() <= 4 && all_han(word) &&
          !NER_STOP.contains(word)) {
        whole.emplace(word);
        if (k > 0 && words[k - 1].end - words[k - 1].begin == 1 && SURNAME.contains(text[words[k - 1].begin]))
          whole.emplace(text.substr(words[k - 1].begin, w.end - words[k - 1].begin));
      }
    }
    ASSERT_FALSE(whole.empty());
    EXPECT_EQ(segmenter_names(text), whole);
  }
}

// The text's evidence makes a word a name whatever the dictionary says of it: the subject
// of 來、說, the object of 找、陪, a list with another person; and ordinary words that
// the dictionary tags as names, or that begin with a surname, stay.
TEST(Names, EvidenceDecidesOverTheDictionary) {
  if (!segmenter_available()) GTEST_SKIP() << "no segmenter data";
  struct Case {
    std::u32string text;
    std::vector<std::u32string> found, not_found;
  };
  const Case cases[] = {
      {U"昨天宋江和李逵來找社工，社工與孔明談話。", {U"宋江", U"李逵", U"孔明"}, {}},
      {U"社工今天去找李強，李強說他最近睡不好。", {U"李強"}, {}},
      {U"個案李俊傑表示想轉學，社工陪李俊傑到校。", {U"李俊傑"}, {}},
      {U"社工通知林子晴的母親，林子晴今天來會談。", {U"林子晴"}, {}},
      // Ordinary words that the dictionary tags as names, or that begin with a surname.
      {U"抽血檢查白蛋白偏低，多喝白開水，白血球正常，毛囊炎已改善。", {}, {U"白蛋白", U"白開水", U"白血球", U"毛囊炎"}},
      {U"這段時間飯後都會散步，任務型的工作比較適合。", {}, {U"段時間", U"飯後", U"任務型"}},
      {U"他曾到馬拉維、科索沃和石家莊工作，午後有雷陣雨，請嚴格遵守規定。", {},
       {U"馬拉維", U"科索沃", U"石家莊", U"雷陣雨", U"嚴格遵守", U"嚴格遵"}},
      {U"是HPV還是CMV？先做CEA檢查，PrEP也可以考慮，OKOK。", {}, {U"HPV", U"CMV", U"CEA", U"PrEP", U"OKOK"}},
      // A list of acronyms is no upper-case name with a comma, a dialogue's speaker label
      // is followed by speech; a name label is followed by a name in any case.
      {U"上次驗了HPV，CEA也正常。\n病人：OKOK，我知道了。\n病人：Amy說她很好。", {U"Amy"},
       {U"HPV，CEA", U"HPV,CEA", U"OKOK"}},
      {U"護照姓名：LEE, CHIMING\n英文姓名：WANG SHU-FEN", {U"LEE, CHIMING", U"WANG SHU-FEN"}, {}},
      // A surname that is a measure word after a number counts things; 名字 in a sentence
      // is the noun, before a colon the label.
      {U"這3張衛星圖片很清楚，全市約4.5萬棵樹被颳倒。", {}, {U"張衛星", U"萬棵樹", U"棵樹"}},
      {U"記者張衛星說明。", {U"張衛星"}, {}},
      {U"胸卡印有名字和單位，這個名字居然被人搶了。", {}, {U"和單位", U"居然"}},
      {U"名字：王小明\n名字 陳美玲", {U"王小明", U"陳美玲"}, {}},
      {U"聯絡方式：0912345678\n聯絡方式：02-23456789\n", {}, {U"聯絡方式"}},
      // A public figure the dictionary knows is a person wherever he stands; a place is not.
      {U"每個黨員都要以鄧小平黨的建設理論為指導。", {U"鄧小平"}, {}},
      {U"範圍包括瑪多縣和稱多縣等地。", {}, {U"稱多縣", U"多縣"}},
      // A famous name that opens a longer dictionary word; a two-character head does not.
      {U"要高舉鄧小平理論的旗幟，學習馬克思主義。", {U"鄧小平", U"馬克思"}, {}},
      {U"前往馬來西亞參賽，有雷雨大風。", {}, {U"馬來", U"雷雨"}},
      // A name the dictionary knows well is a person after a role word, before a
      // preposition, and as a chat speaker.
      {U"被告項羽否認犯行。社工陪同關羽至臺北榮民總醫院就醫。", {U"項羽", U"關羽"}, {U"關羽至"}},
      {U"11:29\t周瑜\t老師我明天請假\n11:47\t周瑜\t可以約下週\n", {U"周瑜"}, {}},
      // Role nouns of reports stand before a name.
      {U"外交部發言人唐國強今天宣佈消息。", {U"唐國強"}, {}},
      // An organisation's last word is not looked for past a particle.
      {U"盧亮以發展事業為由提出辭呈，王發林的公司也關了。", {U"盧亮", U"王發林"}, {}},
      // After 是 or loose pieces, the given name must look like one.
      {U"中國的統一是全中國人民的願望。", {}, {U"全中國"}},
      {U"讓她償還丈夫看病時欠下的債務，連吃帶喝不下一萬。", {}, {U"時欠下", U"連吃帶"}},
      // A surname alone before a title is the titled mention's, not a name of its own.
      {U"我妹妹跟鄰居司馬阿姨都有看到。", {}, {U"司馬"}},
      // A famous person the dictionary tags as a time; a three-character word whose
      // given name is an everyday word is a thing.
      {U"我們參觀了周恩來的故居。", {U"周恩來"}, {}},
      {U"把胡蘿蔔切絲後加鹽，再去白雲山走走。", {}, {U"胡蘿蔔", U"白雲山"}},
      // After a role word, a person the dictionary tags as a place or another proper
      // noun; a well-known place stays.
      {U"國務委員羅幹和總書記金正日今天會面。", {U"羅幹", U"金正日"}, {}},
      {U"社工感謝武漢的志工，家長哈爾濱出差。病人：周末都在顧孫子。", {}, {U"武漢", U"哈爾濱", U"周末"}},
      // The items of a list beside a name, whatever their frequency or tag, the first
      // after a word and the last running on; a list of everyday words the dictionary
      // tags as names is no list of persons.
      {U"出席的副主席王大明、厲無畏、陳美玲致詞。", {U"王大明", U"厲無畏", U"陳美玲"}, {}},
      {U"要學習毛澤東、鄧小平、江澤民新聞思想。", {U"江澤民"}, {}},
      {U"學校重視誠實、文明、陽光、友善的校風。", {}, {U"文明", U"陽光", U"友善"}},
      // A verb whose object is as often a thing says nothing of a frequent word; a
      // surname character before a verb of speaking or a function word is no name even
      // after a role word.
      {U"消費者喜歡高雅的設計，志工照顧熊貓。", {}, {U"高雅", U"熊貓"}},
      {U"部長在會見記者時表示意見。", {}, {U"時表示"}},
      {U"家長邱如意今天來，緊急聯絡人：周大同。", {U"邱如意", U"周大同"}, {}},
      // 四 and 有 inside a word the segmenter tags as a name; not a grade or a verb.
      {U"地委書記黃有泉今天來，李四光說很好。", {U"黃有泉", U"李四光"}, {}},
      {U"他今年高二，王有事先走了。", {}, {U"高二", U"王有事", U"王有"}},
      // A surname and given name whose first two characters make an everyday word (黃家,
      // 黃金, 許家) after a role word or a verb of persons; not when the last character
      // is no given name's.
      {U"我有找黃家豪幫忙，人資黃金枝已通知，舅舅許家豪也來了。", {U"黃家豪", U"黃金枝", U"許家豪"}, {}},
      {U"我有找黃家人幫忙，社工找黃金來賣。", {}, {U"黃家人", U"黃金來", U"黃家", U"黃金"}},
      // A verb of persons the segmenter glued to the surname after it (找謝/v 淑芬).
      {U"我有找謝淑芬幫忙，他是我同事。", {U"謝淑芬"}, {}},
      // A guessed name cut before a given name's character read as a particle (高允/nr
      // 連/u 崇尚); not where that character goes with the next one (連飯都).
      {U"高允連崇尚日本企業家。", {U"高允連"}, {}},
      {U"高允連飯都不吃。", {}, {U"高允連"}},
      // A person the dictionary tags as a place or another proper noun, used as a person
      // without a role word before; an established place stays.
      {U"羅幹說，中國重視同英國的關係。法院以受賄罪判處辛業江有期徒刑5年。", {U"羅幹", U"辛業江"}, {}},
      {U"武漢表示歡迎，黃山說明會延期。", {}, {U"武漢", U"黃山"}},
      // A transliterated name runs on past the part found, to a word boundary; a Chinese
      // given name does not.
      {U"印尼農業部長賈斯蒂卡最近披露，主席尤爾科夫及該委員會都到了。", {U"賈斯蒂卡", U"尤爾科夫"}, {}},
      {U"社工游德勝斯文有禮。", {}, {U"游德勝斯"}},
      // A name ending like a road, in a list of persons; a road the segmenter tags as a
      // name stays before its number.
      {U"分別由張之路、秦文君、謝璞、沈石溪等作家創作。", {U"張之路", U"秦文君"}, {}},
      {U"地址是王田路100號，會再聯絡。", {}, {U"王田路"}},
      // A rare surname and a character that make a word: a person before a verb of
      // speaking, the word after a verb or before a title.
      {U"管仲說過，見賢不讓者不可。", {U"管仲"}, {}},
      // Words that follow only a person: a rank, his home, his life.
      {U"賀龍元帥當時也寫信。負責人在巴金家中介紹。有關李白生平的傳略。", {U"賀龍", U"巴金", U"李白"}, {}},
      {U"好睏，打哈氣。秘魯華裔議員能到祖先的國土。", {}, {U"哈氣", U"華裔"}},
  };
  for (const Case& c : cases) {
    const auto names = detect_names(c.text);
    for (const auto& n : c.found) EXPECT_TRUE(has(names, n)) << to_utf8(c.text) << " should give " << to_utf8(n);
    for (const auto& n : c.not_found) EXPECT_FALSE(has(names, n)) << to_utf8(c.text) << " gave " << to_utf8(n);
  }
}

// A surname character that the sentence uses as a word of its own: a measure word after
// a number, an everyday word after another character, a verb of wishing, a country's
// short name, 連 of 連…都/也; beside them the same surnames in names.
TEST(Names, SurnameCharactersUsedAsWordsOfTheSentence) {
  if (!segmenter_available()) GTEST_SKIP() << "no segmenter data";
  struct Case {
    std::u32string text;
    std::vector<std::u32string> found, not_found;
  };
  const Case cases[] = {
      {U"年輕時總愛思考，晚上被冷醒了，沿鍋邊烹入料酒，九月尚淌汗，把茶盛入晾冷。", {},
       {U"時總愛", U"冷醒", U"邊烹入", U"尚淌汗", U"盛入晾"}},
      {U"恐怕連應付也難，球員連正常水平都發揮不出來，連吹來的秋風都香。", {}, {U"連應付", U"連正常", U"連吹來"}},
      {U"連銘傑也來了。", {U"連銘傑"}, {}},
      {U"爺爺祝您一路走好，龍年賀吉祥，店家賀新春。", {}, {U"祝您", U"賀吉祥", U"賀新春"}},
      {U"賀鵬飛說他很好，家長祝巧文今天來。", {U"賀鵬飛", U"祝巧文"}, {}},
      {U"願意與韓方共同努力，有助於韓中經濟合作，但遭到巴方拒絕。", {}, {U"韓方", U"韓中", U"巴方"}},
      {U"個案時小明今天來，社工韓佳人說明。", {U"時小明", U"韓佳人"}, {}},
      // Titles follow departments, groups and phrases too; a weak anchor (和, 是) before a
      // word the dictionary knows with another tag.
      {U"該報文藝部主任說明，第二黨小組組長到場，民革中央常務副主席致詞。", {}, {U"文藝部", U"黨小組", U"常務副"}},
      {U"王大明主任今天來，會診許如意醫師，主管黃金龍經理評語，員警白家銘警員告知。",
       {U"王大明", U"許如意", U"黃金龍", U"白家銘"}, {}},
      {U"把老抽和黃醬倒入碗內，名牌專業和易變的新專業。", {}, {U"黃醬", U"易變"}},
  };
  for (const Case& c : cases) {
    const auto names = detect_names(c.text);
    for (const auto& n : c.found) EXPECT_TRUE(has(names, n)) << to_utf8(c.text) << " should give " << to_utf8(n);
    for (const auto& n : c.not_found) EXPECT_FALSE(has(names, n)) << to_utf8(c.text) << " gave " << to_utf8(n);
  }
  // 祝 before a title wishes the teacher well, 任 after a number counts terms of office;
  // 王老師 and 任縣長 alone are persons.
  struct Titled {
    std::u32string text, kept, gone;
  };
  const Titled titled[] = {
      {U"我祝老師身體健康，王老師也祝大家平安。", U"我祝老師", U"王老師"},
      {U"先後換了五任縣長。", U"五任縣長", U""},
      {U"任縣長說明。", U"縣長說明", U"任縣長"},
  };
  for (const Titled& t : titled) {
    deid::Run run;
    const std::u32string masked = replace_text(t.text, make_plan(t.text, {}, run.options), run);
    EXPECT_NE(masked.find(t.kept), std::u32string::npos) << to_utf8(masked);
    if (!t.gone.empty()) EXPECT_EQ(masked.find(t.gone), std::u32string::npos) << to_utf8(masked);
  }
}

// Case notes name family members by the given name after a kin word, friends by a
// nickname beside other names, and chat speakers in Latin letters; the words that follow
// such anchors in ordinary sentences stay.
TEST(Names, GivenNamesNicknamesAndSpeakersOfCaseNotes) {
  if (!segmenter_available()) GTEST_SKIP() << "no segmenter data";
  struct Case {
    std::u32string text;
    std::vector<std::u32string> found, not_found;
  };
  const Case cases[] = {
      {U"案主的妹妹怡萱目前就讀國中。", {U"怡萱"}, {U"目前"}},
      {U"家系圖：父 張志明（歿）、母 林秀琴、長女 怡君、次女 怡萱", {U"怡君", U"怡萱", U"張志明", U"林秀琴"}, {}},
      // The segmenter's single characters (宥/g 廷/g) and a school further on (今年國小).
      {U"兒子宥廷今年國小三年級，孫女品妍常來，案妹雅婷說想念媽媽，長子 承恩 在外地工作。",
       {U"宥廷", U"品妍", U"雅婷", U"承恩"}, {}},
      {U"妹妹今天回家，弟弟目前住院，女兒很乖，哥哥國中畢業，兒子上學期成績進步，次子高中。", {},
       {U"今天", U"回家", U"目前", U"很乖", U"國中", U"上學", U"高中"}},
      {U"昨天去看哥哥溜冰，寶寶在媽媽肚子裡。", {}, {U"溜冰"}},
      {U"女兒怡萱國小今天放假。", {}, {U"怡萱"}},  // a school's name
      // A given name in a list beside a full name; not beside a word taken for one.
      {U"學生自述與班上同學鐘小明、心怡相處不好。", {U"鐘小明", U"心怡"}, {}},
      {U"連扇子、彩帕等道具，都是自己加工。", {}, {U"彩帕"}},
      {U"同事小美、阿明和Kevin Chen常一起吃午餐。", {U"小美", U"阿明", U"Kevin Chen"}, {}},
      {U"他跟阿姨和小孩一起來，小時候和阿公住，小心和阿里山的路。", {},
       {U"阿姨", U"小孩", U"阿公", U"小心", U"阿里"}},
      {U"下午 3:05 Amy Wu: 請問明天可以改時間嗎？\n下午 3:07 王小明: 可以\n", {U"Amy Wu", U"王小明"}, {}},
      {U"上午 9:00 開會: 討論預算\n10:30 Note: 記得帶資料\n下午 3:05 地點: 社福中心\n", {},
       {U"開會", U"Note", U"地點"}},
  };
  for (const Case& c : cases) {
    const auto names = detect_names(c.text);
    for (const auto& n : c.found) EXPECT_TRUE(has(names, n)) << to_utf8(c.text) << " should give " << to_utf8(n);
    for (const auto& n : c.not_found) EXPECT_FALSE(has(names, n)) << to_utf8(c.text) << " gave " << to_utf8(n);
  }
}

// Compound and married surnames are one name with the given name: nothing of it stays.
TEST(Names, CompoundAndMarriedSurnamesAreMaskedWhole) {
  if (!segmenter_available()) GTEST_SKIP() << "no segmenter data";
  struct Case {
    std::u32string text, name;
  };
  const Case cases[] = {
      {U"個案張簡怡君與社工會談。", U"張簡怡君"}, {U"社工聯絡范姜語彤的導師。", U"范姜語彤"},
      {U"歐陽健鴻今天沒來。", U"歐陽健鴻"},       {U"司徒婉婷說她很好。", U"司徒婉婷"},
      {U"案母許余郁婷表示同意。", U"許余郁婷"},   {U"案母駱黃雅婷表示同意。", U"駱黃雅婷"},
      // A second surname that is also an everyday character (曾), and a married name the
      // segmenter cut after its first given character (唐莊素/nr 貞/nr).
      {U"個案表示想找黃曾詩涵聊聊。", U"黃曾詩涵"},
      {U"[19:21] 天佑: 唐莊素貞剛剛有來找你", U"唐莊素貞"},
      {U"沈育成、呂古素貞因故請假。", U"呂古素貞"},
  };
  for (const Case& c : cases) {
    deid::Run run;
    const std::u32string masked = replace_text(c.text, make_plan(c.text, {}, run.options), run);
    for (char32_t ch : c.name) EXPECT_EQ(masked.find(ch), std::u32string::npos) << to_utf8(masked);
  }
}

// A name written spaced out is found even where the segmenter glued its surname to the
// word before (告林), and its plain spelling elsewhere in the document is masked too.
TEST(Names, ASpacedNameIsMaskedInEveryForm) {
  if (!segmenter_available()) GTEST_SKIP() << "no segmenter data";
  const std::u32string texts[] = {
      U"答：我要告林 嘉 豪傷害。",
      U"個案姓名：趙　雲\n社工說趙雲最近很好。",
  };
  for (const std::u32string& text : texts) {
    deid::Run run;
    const std::u32string masked = replace_text(text, make_plan(text, {}, run.options), run);
    for (char32_t ch : std::u32string(U"嘉豪雲")) EXPECT_EQ(masked.find(ch), std::u32string::npos) << to_utf8(masked);
  }
}

// A mask never cuts a word that the segmenter keeps whole.
TEST(Names, NoNameEndsInsideAWordOfTheDictionary) {
  if (!segmenter_available()) GTEST_SKIP() << "no segmenter data";
  const std::u32string text = U"代表團訪問巴基斯坦、馬來西亞，也到哈佛大學演講，並列席全國人大會議。";
  for (const std::u32string& n : detect_names(text))
    for (const std::u32string_view word : {U"巴基斯坦", U"馬來西亞", U"哈佛大學", U"全國人大"}) {
      const std::size_t at = word.find(n.substr(0, 1));
      EXPECT_FALSE(at != std::u32string_view::npos && word.substr(at).starts_with(n) && n.size() < word.size() - at)
          << to_utf8(n) << " cuts " << to_utf8(word);
    }
}

// A name cut by a hard line break is masked whole wherever the break falls after its
// surname, with the break kept so the text keeps its lines; a title cut so stays whole
// after the masked surname; a table row's last cell is never glued to the next row's name.
TEST(Names, ANameCutByALineBreakIsMaskedWholeAndTheLineStays) {
  if (!segmenter_available()) GTEST_SKIP() << "no segmenter data";
  struct Case {
    std::u32string text, masked;
  };
  const Case cases[] = {
      {U"轉介單位聯絡人游\n德勝，電話再約。", U"轉介單位聯絡人［姓名］\n，電話再約。"},
      {U"學生在網路上認識葉\r\n宇翔，已提醒網路安全。", U"學生在網路上認識［姓名］\r\n，已提醒網路安全。"},
      {U"受詢問人司徒\n世明陳述時情緒激動。", U"受詢問人［姓名］\n陳述時情緒激動。"},
      // Found whole elsewhere: its given name alone must not be masked first (游⏎［姓名］).
      {U"聯絡人游德勝。\n另見游\n德勝。", U"聯絡人［姓名］。\n另見［姓名］\n。"},
      {U"達，由張媽媽簽收。家長應該多陪伴，尤其是晚上的時間。社工通知張媽\n媽補件，需要影本。",
       U"達，由［姓名］媽媽簽收。家長應該多陪伴，尤其是晚上的時間。社工通知［姓名］媽\n媽補件，需要影本。"},
      {U"姓名,住址\n王小明,台北市中正區重慶南路一段122號12樓17房\n吳氏花,高雄\n",
       U"姓名,住址\n［姓名］,［地址］17房\n［姓名］,高雄\n"},
  };
  for (const Case& c : cases) {
    deid::Run run;
    EXPECT_EQ(to_utf8(replace_text(c.text, make_plan(c.text, {}, run.options), run)), to_utf8(c.masked)) << to_utf8(c.text);
  }
}
