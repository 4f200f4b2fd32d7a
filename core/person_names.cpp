#include "core/person_names.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include "core/addresses.h"
#include "core/aho_corasick.h"
#include "core/lexicon.h"
#include "core/regex.h"
#include "base/error.h"
#include "base/text.h"

namespace deid {

namespace {

using Words = std::vector<TaggedWord>;

// A dictionary word seen this often is an ordinary word, not a name, unless a label,
// a title or the segmenter's name tag says otherwise.
constexpr double COMMON = 50;

// Characters that never stand in a given name: particles, pronouns, auxiliaries. (A
// character that is also a name character, such as 和 or 天, is left to the word
// boundaries.)
bool not_given(char32_t c) {
  static const std::u32string chars = [] {
    std::u32string s = U"的了在是有也就都很說去看會這那你我他她它們但於為跟給向從把被使讓已未並且或又再最過歲號個案請問答嗎呢吧啊喔哦嗯等與及二三四五六七八九十百千萬曾因";
    std::sort(s.begin(), s.end());
    return s;
  }();
  return std::binary_search(chars.begin(), chars.end(), c);
}

bool latin_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }

// The length of the surname that starts at p: 2 for a compound one, 1 for a single one
// (common or rare), 0 when none does.
std::size_t surname_at(std::u32string_view v, std::size_t p) {
  if (p >= v.size() || !is_han(v[p])) return 0;
  static const CharSet compound_first = [] {
    std::u32string firsts;
    for (const std::u32string& c : COMPOUND) firsts += c.front();
    return CharSet(firsts);
  }();
  if (compound_first.contains(v[p])) {
    const std::u32string_view rest = v.substr(p);
    for (const std::u32string& c : COMPOUND)
      if (rest.starts_with(c)) return 2;
  }
  return SURNAME.contains(v[p]) || RARE_SURNAME.contains(v[p]) ? 1 : 0;
}

bool name_tag(const std::string& tag) { return tag == "nr" || tag == "nrfg" || tag == "nrt"; }

// Tags of words that may be a given name after a surname: nouns, adjectives, names,
// idioms and words the dictionary does not know.
bool given_tag(const std::string& tag) {
  static const std::set<std::string, std::less<>> tags = {"n",  "nr", "nrfg", "nrt", "nz", "ns", "a", "an", "ag",
                                                          "ng", "t",  "i",    "j",   "l",  "x",  "b", "z", "vn"};
  return tags.contains(tag);
}

// Words that follow a person's surname without being a given name (family words).
bool family_word(std::u32string_view w) {
  static const std::set<std::u32string, std::less<>> words = {
      U"媽媽", U"爸爸", U"家", U"家人", U"家長", U"姓", U"氏", U"家族", U"爺爺", U"奶奶", U"阿姨", U"伯伯", U"叔叔",
      U"阿嬤", U"阿公", U"哥", U"姐", U"姊", U"媽", U"爸", U"嫂", U"董", U"總", U"孫子", U"孫女", U"兒子",
      U"女兒", U"小孩", U"孩子", U"先生", U"太太", U"老婆", U"老公"};
  return words.contains(w);
}

double count_of(std::u32string_view w) { return dictionary_entry(w).count; }

// True when the word is in the dictionary often enough, and not as a name, to be an
// ordinary word.
bool ordinary_word(std::u32string_view w) { return count_of(w) >= COMMON; }

// An ordinary word that the dictionary does not tag as a name (李俊 is tagged a name).
bool ordinary_non_name(std::u32string_view w) {
  const DictionaryEntry e = dictionary_entry(w);
  return e.count >= COMMON && (!name_tag(e.tag) || e.count >= 10 * COMMON);
}

// A candidate that is a word of the dictionary rather than a person's name: a frequent
// two-character word whatever its tag (謝謝 and 陳述 are tagged as names), a longer one
// unless tagged as a name (李宗翰 is one).
bool common_word(std::u32string_view w) { return w.size() <= 2 ? ordinary_word(w) : ordinary_non_name(w); }

bool starts_with_any(std::u32string_view s, const std::vector<std::u32string>& words) {
  return std::any_of(words.begin(), words.end(), [&](const std::u32string& w) { return s.starts_with(w); });
}

// What follows a place or an organisation's name.
const std::vector<std::u32string>& place_suffixes() {
  static const std::vector<std::u32string> s = {
      U"醫院", U"診所", U"基金會", U"專線", U"派出所", U"分局", U"警察局", U"公司", U"協會", U"學會", U"中心", U"國小",
      U"國中", U"高中", U"大學", U"學校", U"小學", U"幼兒園", U"銀行", U"紀念", U"事務所", U"法院", U"地檢署", U"檢察署",
      U"宗親會", U"集團", U"企業", U"商行", U"夜市", U"商圈", U"車站", U"捷運", U"國際", U"科技", U"教會", U"衛生所",
      U"雜誌", U"出版", U"日報", U"晚報", U"週刊", U"新聞", U"電視", U"廣播", U"市立", U"縣立", U"國立", U"私立",
      U"大飯店", U"飯店", U"酒店", U"百貨", U"超市", U"藥局", U"藥房", U"書局", U"文教", U"補習班", U"事業", U"工業",
      U"福利中心", U"長庚", U"榮總", U"榮民", U"附設", U"分院", U"總院", U"聯合", U"社福", U"家扶", U"展望會", U"關懷"};
  return s;
}

bool place_or_org_follows(std::u32string_view v, std::size_t end) {
  if (end >= v.size()) return false;
  if (PLACE_TAIL.contains(v[end]) && v[end] != U'巷' && v[end] != U'弄' && v[end] != U'段') return true;
  // The name of an organisation may go on for a few characters before its last word
  // (全聯福利中心, 馬偕紀念醫院).
  for (std::size_t k = end; k < v.size() && k < end + 4 && is_han(v[k]); ++k)
    if (starts_with_any(v.substr(k), place_suffixes())) return true;
  return false;
}

bool title_at(std::u32string_view v, std::size_t p) { return starts_with_any(v.substr(p), TITLES); }

bool is_field(std::u32string_view w) {
  if (FIELD_WORDS.contains(w)) return true;
  return std::any_of(NAME_FIELD_WORDS.begin(), NAME_FIELD_WORDS.end(),
                     [&](const std::u32string& f) { return w.find(f) != std::u32string_view::npos; });
}

// The words of one piece with a quick way to ask whether a word starts at a position.
class Piece {
 public:
  Piece(std::u32string_view text, Words words) : text_(text), words_(std::move(words)), start_(text.size() + 1, -1) {
    for (std::size_t k = 0; k < words_.size(); ++k) start_[words_[k].begin] = static_cast<std::int32_t>(k);
    start_[text.size()] = static_cast<std::int32_t>(words_.size());
  }
  std::u32string_view text() const { return text_; }
  const Words& words() const { return words_; }
  bool boundary(std::size_t p) const { return p >= text_.size() || start_[p] >= 0; }
  const TaggedWord* word_at(std::size_t p) const {
    if (p >= text_.size() || start_[p] < 0) return nullptr;
    return &words_[static_cast<std::size_t>(start_[p])];
  }

 private:
  std::u32string_view text_;
  Words words_;
  std::vector<std::int32_t> start_;
};

const Regex& latin_name() {
  // Two to four capitalised words (Wendy Ko, Chen Mei-Ling, Yueh-O Chou, Maria dos Santos),
  // or upper-case words with a comma or a hyphenated given name (LEE, CHI-MING; WANG
  // SHU-FEN).
  static const Regex re(
      U"(?<![A-Za-z])(?:"
      U"[A-Z][a-z'’]+(?:-[A-Za-z][a-z'’]*)*(?: (?:(?:de|da|dos|van|von|bin|binti|al) )?[A-Z][a-z'’]+(?:-[A-Za-z][a-z'’]*)*){1,3}"
      U"|[A-Z]{2,}, ?[A-Z]{2,}(?:-[A-Z]+)?(?: [A-Z]{2,})?"
      U"|[A-Z]{2,} [A-Z]{2,}-[A-Z]+"
      U"|[A-Z][a-z]+-[A-Z]?[a-z]+ [A-Z][a-z]+"
      U")(?![A-Za-z])");
  return re;
}

const Regex& interpunct_name() {
  static const Regex re(U"[\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}]{1,6}[·‧・•.][\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}]{1,6}(?:[·‧・•.][\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}]{1,6})?");
  return re;
}

const Regex& spaced_name() {
  static const Regex re(U"[\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}](?: {1,3}[\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}]){1,3}+");
  return re;
}

// Latin words that stand capitalised in these documents without naming a person.
bool latin_stop(std::u32string_view name) {
  static const std::set<std::u32string, std::less<>> words = {
      U"Google", U"Maps", U"Line", U"LINE", U"Pay", U"Facebook", U"Instagram", U"Microsoft", U"Word", U"Excel",
      U"New", U"Taipei", U"Taiwan", U"Kaohsiung", U"Taichung", U"Tainan", U"City", U"County", U"District", U"Road",
      U"Street", U"Hospital", U"University", U"College", U"School", U"Center", U"Centre", U"Foundation", U"Bank",
      U"Company", U"Inc", U"Ltd", U"Co", U"Memorial", U"National", U"Republic", U"China", U"The", U"Of", U"And",
      U"For", U"Apple", U"iPhone", U"Android", U"Windows", U"Office", U"Team", U"Teams", U"Meet", U"Zoom", U"COVID",
      U"Covid", U"ICD", U"DSM", U"Email", U"E-mail", U"Mail", U"Gmail", U"Yahoo", U"Hotmail", U"Outlook", U"PDF",
      U"OK", U"Dear", U"Hi", U"Hello", U"Thanks", U"Thank", U"You", U"Please", U"Note", U"Notes", U"Date", U"Time",
      U"Name", U"Case", U"Report", U"Form", U"Section", U"Page", U"Department", U"Ministry", U"Health", U"Welfare",
      U"Social", U"Service", U"Services", U"Family", U"Care", U"Medical", U"Clinic", U"Mental", U"Police", U"Court",
      U"Airlines", U"Express", U"Group", U"Club", U"Park", U"Station", U"Market", U"Mall", U"Center", U"MRT", U"HSR",
      U"Uber", U"Eats", U"Foodpanda", U"YouTube", U"Twitter", U"TikTok", U"WhatsApp", U"WeChat", U"Skype", U"Wi-Fi"};
  std::size_t at = 0;
  while (at < name.size()) {
    std::size_t end = name.find_first_of(U" ,", at);
    if (end == std::u32string_view::npos) end = name.size();
    if (words.contains(name.substr(at, end - at))) return true;
    at = end + 1;
  }
  return false;
}

class Finder {
 public:
  Finder(const Piece& piece, std::set<std::u32string>& out) : pc_(piece), v_(piece.text()), out_(out) {}

  void run() {
    anchors();
    tagged_names();
    fragments();
    shapes();
    chat_speakers();
    kin_tables();
    lists();
  }

 private:
  const Piece& pc_;
  std::u32string_view v_;
  std::set<std::u32string>& out_;

  void add(std::size_t b, std::size_t e) {
    if (e <= b || e > v_.size()) return;
    std::u32string_view n = strip(v_.substr(b, e - b));
    if (n.size() < 2 || is_field(n) || NER_STOP.contains(n)) return;
    out_.emplace(n);
  }

  // True when the candidate of `len` characters at p begins with an ordinary word that
  // the segmenter keeps as a word of its own (常常 of 常常來; not 張家 of 張家豪).
  bool starts_with_word(std::size_t p, std::size_t len) const {
    return len > 2 && pc_.boundary(p + 2) && ordinary_non_name(v_.substr(p, 2));
  }

  std::size_t han_run(std::size_t p, std::size_t cap) const {
    std::size_t e = p;
    while (e < v_.size() && e - p < cap && is_han(v_[e])) ++e;
    return e - p;
  }

  // A name written in Latin letters starting at p, or nothing.
  std::optional<Span> latin_at(std::size_t p) const {
    if (p >= v_.size() || !latin_upper(v_[p])) return std::nullopt;
    static const Regex one(U"[A-Z][A-Za-z'’]*(?:-[A-Za-z][A-Za-z'’]*)*");
    const auto m = latin_name().match_at(v_, p);
    if (m && !latin_stop(v_.substr(m->begin, m->size()))) return m;
    const auto w = one.match_at(v_, p);  // one word after a form label (英文姓名：Wendy)
    if (w && w->size() >= 2 && !latin_stop(v_.substr(w->begin, w->size()))) return w;
    return std::nullopt;
  }

  // The end of a Han name that starts at p (a surname of length s, 0 when unknown),
  // following the word boundaries; 0 when no name starts there.
  std::size_t han_name_end(std::size_t p, std::size_t s) const {
    const std::size_t run = han_run(p, 8);
    if (run < 2) return 0;
    std::size_t e;
    if (s == 2) {
      e = run >= 4 && (pc_.boundary(p + 4) || !pc_.boundary(p + 3)) ? p + 4 : p + 3;
    } else if (s == 1 && run >= 4 && SURNAME.contains(v_[p]) && SURNAME.contains(v_[p + 1]) &&
               (pc_.boundary(p + 4) || run == 4) && !not_given(v_[p + 2]) && !not_given(v_[p + 3]) &&
               !title_at(v_, p + 2) && !ordinary_word(v_.substr(p, 2))) {
      e = p + 4;  // a married woman's two surnames (冠夫姓)
    } else if (run >= 3 && pc_.boundary(p + 3)) {
      e = p + 3;
    } else if (pc_.boundary(p + 2)) {
      e = p + 2;
    } else {
      e = p + std::min<std::size_t>(run, 3);
    }
    e = std::min(e, p + run);
    // A title or a character that never ends a given name is not part of the name.
    for (std::size_t k = p + std::max<std::size_t>(s, 1); k < e; ++k)
      if (title_at(v_, k)) {
        e = k;
        break;
      }
    while (e > p + 2 && not_given(v_[e - 1])) --e;
    if (e < p + 2 || not_given(v_[p + std::max<std::size_t>(s, 1)])) return 0;
    return e;
  }

  // A name of any script that starts at p after a label or title.
  void take_after(std::size_t p, bool form_label) {
    const std::size_t label_end = p;
    while (p < v_.size() && (v_[p] == U' ' || v_[p] == U':' || v_[p] == U'-' || v_[p] == U'_' || v_[p] == U'\t')) ++p;
    // A colon after the label makes it a form field: what follows is the field's value.
    const bool field = std::u32string_view(v_).substr(label_end, p - label_end).find(U':') != std::u32string_view::npos;
    for (const std::u32string& t : TITLES)  // 轉介人：導師王小明
      if (v_.substr(p).starts_with(t) && p + t.size() < v_.size() && is_han(v_[p + t.size()])) {
        p += t.size();
        break;
      }
    if (p >= v_.size()) return;
    if (const auto m = latin_at(p)) return add(m->begin, m->end);
    if (!is_han(v_[p])) return;
    if (const auto m = interpunct_name().match_at(v_, p)) return add(m->begin, m->end);
    if (const auto m = spaced_name().match_at(v_, p); m && m->size() > 2 && v_[p + 1] == U' ') {
      if (surname_at(v_, p) || form_label) return add(m->begin, m->end);
    }
    const std::size_t s = surname_at(v_, p);
    const TaggedWord* w = pc_.word_at(p);
    const bool tagged = w && name_tag(w->tag) && w->end - w->begin >= 2;
    if (s == 0 && !form_label && !tagged) return;
    if (s == 0 && tagged) {  // a name the segmenter knows, without a known surname
      const std::size_t e = std::min(w->end, p + 4);
      const std::u32string_view cand = v_.substr(p, e - p);
      if (!form_label && (common_word(cand) || is_place_name(cand) || is_place_name(cand.substr(0, 2)) ||
                          place_or_org_follows(v_, e)))
        return;
      return add(p, e);
    }
    const std::size_t e = han_name_end(p, s);
    if (e == 0) return;
    const std::u32string_view cand = v_.substr(p, e - p);
    if (!form_label) {
      if (common_word(cand) || (!field && starts_with_word(p, cand.size())) || is_place_name(cand) ||
          is_place_name(cand.substr(0, 2)))
        return;
      if (place_or_org_follows(v_, e)) return;
    }
    add(p, e);
  }

  // A Han name that ends at t, right before a title.
  void take_before(std::size_t t) {
    for (const std::size_t len : {3, 2, 4}) {
      if (t < len) continue;
      const std::size_t b = t - len;
      if (!pc_.boundary(b) || han_run(b, len) != len) continue;
      const std::size_t s = surname_at(v_, b);
      if (s == 0 || (len == 4 && s != 2 && surname_at(v_, b + 1) != 1) || (len == 2 && s == 2)) continue;
      const std::u32string_view cand = v_.substr(b, len);
      if (std::any_of(cand.begin() + static_cast<std::ptrdiff_t>(s), cand.end(), not_given) || common_word(cand) ||
          is_place_name(cand))
        continue;
      if (len == 2 && common_word(cand)) continue;
      add(b, t);
      return;
    }
  }

  // Verbs and conjunctions a person's name often follows (聯絡王小明, 我有找蘇和平, 與陳美玲).
  static const std::vector<std::u32string>& verb_anchors() {
    static const std::vector<std::u32string> v = {U"聯絡", U"聯繫", U"通知", U"提到", U"認識", U"陪同", U"拜訪", U"探視",
                                                  U"轉告", U"控告", U"告訴", U"告", U"找", U"叫", U"遭", U"被", U"與",
                                                  U"和", U"跟", U"是", U"由", U"給", U"向", U"對", U"讓", U"請"};
    return v;
  }

  void anchors() {
    static const std::vector<std::u32string> words = [] {
      std::vector<std::u32string> w(ROLE_LABELS.begin(), ROLE_LABELS.end());
      w.insert(w.end(), verb_anchors().begin(), verb_anchors().end());
      w.insert(w.end(), TITLES.begin(), TITLES.end());
      return w;
    }();
    static const std::size_t verbs_end = ROLE_LABELS.size() + verb_anchors().size();
    static const AhoCorasick ac(words);
    std::vector<std::pair<std::size_t, std::size_t>> hits;  // (begin, word)
    ac.for_each_match(v_, [&](std::size_t k, std::size_t b) { hits.emplace_back(b, k); });
    for (const auto& [b, k] : hits) {
      const std::u32string& w = words[k];
      const std::size_t e = b + w.size();
      const bool is_title = k >= verbs_end;
      // A verb or conjunction anchors only as a word of its own (與 of 與會, 和 of 和平 do not).
      if (k >= ROLE_LABELS.size() && k < verbs_end && (!pc_.boundary(b) || !pc_.boundary(e))) continue;
      if (is_title) {
        take_before(b);
        if (e < v_.size() && is_han(v_[e]) && surname_at(v_, e)) take_after(e, false);
        continue;
      }
      // A label inside a longer word (個案管理) is no label.
      if (e < v_.size() && !pc_.boundary(e) && !pc_.boundary(b)) continue;
      // Only a name label says that whatever follows is a name; after a role word (病人：
      // in a dialogue) the words must look like a name.
      const bool form = w.find(U"姓名") != std::u32string::npos || w == U"名字";
      take_after(e, form);
    }
  }

  // Words the segmenter tags as names, and a surname word followed by a given name.
  void tagged_names() {
    const Words& ws = pc_.words();
    for (std::size_t k = 0; k < ws.size(); ++k) {
      const TaggedWord& w = ws[k];
      const std::size_t b = w.begin, len = w.end - w.begin;
      if (!all_han(v_.substr(b, len))) continue;
      if (b > 0 && is_han(v_[b - 1]) && ordinary_word(v_.substr(b - 1, 2))) continue;  // 照顧孫子
      const std::size_t s = surname_at(v_, b);
      const TaggedWord* next = k + 1 < ws.size() ? &ws[k + 1] : nullptr;
      const std::size_t next_len = next ? next->end - next->begin : 0;
      const std::u32string_view next_word = next ? v_.substr(next->begin, next_len) : std::u32string_view();
      const bool next_han = next && all_han(next_word);
      if (len == 1 && s == 1 && next_han && next_len <= 2 && !title_at(v_, next->begin) && !family_word(next_word) &&
          !not_given(next_word.front())) {
        // 王/nr 和平/nz, 湯/n 秀英/nr, 林/ng 志豪/n, 卓/nr 美/j 月/m
        if (NER_STOP.contains(next_word) || (!name_tag(w.tag) && ordinary_word(next_word))) continue;  // 顧孫子
        const bool ok = name_tag(next->tag) ||
                        (name_tag(w.tag) && given_tag(next->tag)) ||
                        (SURNAME.contains(v_[b]) && given_tag(next->tag) && count_of(next_word) < COMMON);
        std::size_t e = next->end;
        const TaggedWord* third = k + 2 < ws.size() ? &ws[k + 2] : nullptr;
        if (next_len == 1 && third && third->end - third->begin == 1 && is_han(v_[third->begin]) &&
            !not_given(v_[third->begin]) && !title_at(v_, third->begin) && !PLACE_TAIL.contains(v_[third->begin]) &&
            given_tag(third->tag))
          e = third->end;
        const std::u32string_view cand = v_.substr(b, e - b);
        if (ok && !common_word(cand) && !is_place_name(cand) && !place_or_org_follows(v_, e)) add(b, e);
        continue;
      }
      if (len == 2 && s == 2 && next_han && next_len <= 2 && !title_at(v_, next->begin) && !not_given(next_word.front())) {
        // 歐陽/ns 春生/n; a compound surname that is also a word (東方, 西門) needs a given
        // name that is not one.
        static const std::set<std::u32string, std::less<>> wordlike = {U"東方", U"西門", U"南門", U"東門", U"百里", U"公孫", U"長孫"};
        if (!wordlike.contains(v_.substr(b, 2)) || count_of(next_word) < COMMON) add(b, next->end);
        continue;
      }
      if (!name_tag(w.tag) || len < 2 || len > 4 || s == 0) continue;
      // A tagged word that the dictionary knows well (謝謝, 陳述) or that starts with one
      // (安全門) is an ordinary word.
      if (common_word(v_.substr(b, len)) || (s == 1 && !SURNAME.contains(v_[b]) && ordinary_word(v_.substr(b, 2))))
        continue;
      if (s == 1 && !SURNAME.contains(v_[b]) && len == 2 && count_of(v_.substr(b, 2)) > 0) continue;
      std::size_t e = w.end;
      if (len == 2 && s == 1 && surname_at(v_, b + 1) == 1 && next_han && next_len == 2 && count_of(next_word) < COMMON &&
          !title_at(v_, next->begin)) {
        e = next->end;  // 楊黃/nr 月娥/n
      } else if (len == 2 && s == 1 && next_han && next_len == 1 && !not_given(next_word.front()) &&
                 !title_at(v_, next->begin) && !PLACE_TAIL.contains(next_word.front())) {
        e = next->end;  // 賴雨/nr 彤/n, 陳美/nr 月/m
      } else if (len == 2 && s == 1 && next_han && next_len == 2 && not_given(next_word[1]) &&
                 !not_given(next_word[0]) && !title_at(v_, next->begin)) {
        e = next->begin + 1;  // 楊春/nr 生於/v
      }
      const std::u32string_view cand = v_.substr(b, e - b);
      if (title_at(v_, b + s)) continue;  // 張老師
      if (std::any_of(cand.begin() + static_cast<std::ptrdiff_t>(s), cand.end(), not_given)) continue;  // 高二曾
      for (std::size_t i = b + s; i < e; ++i)
        if (title_at(v_, i)) e = i;
      if (e - b < 2) continue;
      if (common_word(cand) || is_place_name(cand) || is_place_name(cand.substr(0, 2))) continue;
      if (place_or_org_follows(v_, e)) continue;
      add(b, e);
    }
  }

  // A name the segmenter broke into pieces it does not know as words (蘇品/n 睿/a,
  // 湯/n 宥/g 廷/g, 古淑/a 惠/nr): a surname and two characters that are whole words of
  // their own, none of them a word the dictionary knows well.
  void fragments() {
    const Words& ws = pc_.words();
    for (std::size_t k = 0; k < ws.size(); ++k) {
      const std::size_t b = ws[k].begin;
      const std::size_t s = surname_at(v_, b);
      if (s != 1 || !pc_.boundary(b + 3) || han_run(b, 3) != 3) continue;
      if (b > 0 && is_han(v_[b - 1]) && ordinary_word(v_.substr(b - 1, 2))) continue;
      bool ok = true, broken = false;
      for (std::size_t j = k; j < ws.size() && ws[j].begin < b + 3; ++j) {
        const std::u32string_view piece = v_.substr(ws[j].begin, ws[j].end - ws[j].begin);
        if (ws[j].end > b + 3 || (piece.size() > 1 && count_of(piece) >= COMMON) ||
            (piece.size() == 1 && j > k && !given_tag(ws[j].tag) && ws[j].tag != "g" && ws[j].tag != "v"))
          ok = false;
        if (piece.size() == 1 || count_of(piece) == 0) broken = true;
      }
      if (!ok || !broken) continue;
      const std::u32string_view cand = v_.substr(b, 3);
      if (std::any_of(cand.begin() + 1, cand.end(), not_given) || title_at(v_, b + 1) || title_at(v_, b + 2) ||
          PLACE_TAIL.contains(cand[2]) || ordinary_word(cand.substr(0, 2)) || ordinary_word(cand.substr(1, 2)) ||
          is_place_name(cand.substr(0, 2)) || place_or_org_follows(v_, b + 3) || is_field(cand))
        continue;
      add(b, b + 3);
    }
  }

  // Names recognisable by their shape alone: romanised and foreign names in Latin
  // letters, indigenous names with an interpunct, Vietnamese names with 氏, and names
  // spaced out for alignment.
  void shapes() {
    for (const Span& m : latin_name().find_all(v_)) {
      const std::u32string_view n = v_.substr(m.begin, m.size());
      if (latin_stop(n)) continue;
      // Capitalised words in English text are titles and headings as often as names
      // (Second Outline Level): only those standing in Chinese text, right after or
      // before a Han character, are taken here.
      const auto han_near = [&](std::size_t at, int step) {
        for (int k = 0; k < 4; ++k) {
          if (step < 0 ? at == 0 : at >= v_.size()) return false;
          const char32_t c = step < 0 ? v_[at - 1] : v_[at];
          if (is_han(c) || c == U'、') return true;
          if (c != U' ') return false;
          at = step < 0 ? at - 1 : at + 1;
        }
        return false;
      };
      if (han_near(m.begin, -1) || han_near(m.end, 1)) add(m.begin, m.end);
    }
    for (const Span& m : interpunct_name().find_all(v_)) {
      std::size_t dot = m.begin;
      while (is_han(v_[dot])) ++dot;
      // The part before the interpunct is the word or two that end there (比令, 優席夫),
      // not a word such as 家長 or 女兒 in front of them; the part after it ends with
      // its word (瓦旦‧諾幹 of 瓦旦‧諾幹本人).
      std::size_t b = dot - std::min<std::size_t>(2, dot - m.begin);
      for (std::size_t x = dot >= m.begin + 4 ? dot - 4 : m.begin; x + 1 < dot; ++x) {
        const TaggedWord* w = pc_.word_at(x);
        if (w && !ordinary_word(v_.substr(x, w->end - x)) && !title_at(v_, x)) {
          b = x;
          break;
        }
      }
      if (dot - b < 2 && dot - b != dot - m.begin) continue;
      std::size_t e = m.end;
      for (std::size_t x = dot + 3; x < m.end; ++x)
        if (pc_.boundary(x)) {
          e = x;
          break;
        }
      add(b, e);
    }
    static const Regex vietnamese(U"[\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}]氏[\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}]{1,2}");
    for (const Span& m : vietnamese.find_all(v_)) {
      if (surname_at(v_, m.begin) != 1) continue;
      const TaggedWord* after = pc_.word_at(m.begin + 2);
      if (after && after->end - after->begin > 2) continue;  // 董氏基金會
      if (place_or_org_follows(v_, m.begin + 3)) continue;
      std::size_t e = m.end;
      if (e == m.begin + 4 && !pc_.boundary(e) ) e = m.begin + 3;
      if (e == m.begin + 4 && not_given(v_[m.begin + 3])) e = m.begin + 3;
      add(m.begin, e);
    }
    for (const Span& m : spaced_name().find_all(v_)) {
      std::size_t e = m.end;
      // A last character set off by a wider gap and glued to the next one begins a word
      // of its own (王 淑 芬　　紀錄).
      if (e < v_.size() && is_han(v_[e])) {
        std::size_t gap_last = 0, gap_first = 0;
        for (std::size_t i = e - 1; i > m.begin && v_[i - 1] == U' '; --i) ++gap_last;
        for (std::size_t i = m.begin + 1; i < e && v_[i] == U' '; ++i) ++gap_first;
        const std::size_t chars = static_cast<std::size_t>(std::count_if(
            v_.begin() + static_cast<std::ptrdiff_t>(m.begin), v_.begin() + static_cast<std::ptrdiff_t>(m.end),
            [](char32_t c) { return c != U' '; }));
        if (gap_last != gap_first || chars == 2) e -= 1 + gap_last;
      }
      if (!surname_at(v_, m.begin) || e - m.begin < 3 || !pc_.boundary(m.begin)) continue;
      std::u32string joined;
      for (std::size_t i = m.begin; i < e; ++i)
        if (v_[i] != U' ') joined += v_[i];
      if (joined.size() < 2 || is_field(joined) || common_word(joined) || std::any_of(joined.begin() + 1, joined.end(), not_given))
        continue;
      add(m.begin, e);
    }
  }

  // The speaker of each line of a pasted chat: "14:26<tab>王小明<tab>…" or "[9:48] 王小明: …".
  void chat_speakers() {
    static const Regex tabbed(U"(?m)^(?:[上下]午)?[0-9]{1,2}:[0-9]{2}\\t([^\\t\\n]{1,24})\\t");
    static const Regex bracketed(U"(?m)^\\[(?:[上下]午)?[0-9]{1,2}:[0-9]{2}\\] ?([^:\\n]{1,24}?) ?:");
    for (const Regex* re : {&tabbed, &bracketed})
      for (const Span& g : re->find_all(v_, 1)) {
        const std::u32string_view sp = strip(v_.substr(g.begin, g.size()));
        if (sp.size() < 2) continue;
        const bool han_name = all_han(sp) && sp.size() <= 4 && !is_field(sp) && !common_word(sp);
        const bool latin = latin_upper(sp.front()) && !latin_stop(sp);
        const std::size_t b = static_cast<std::size_t>(sp.data() - v_.data());
        if (han_name || latin) add(b, b + sp.size());
      }
    // Pasted chats without times: "高如意：早安" at the start of lines. A speaker
    // stands at the start of two lines at least; field labels (地址：, 問：) do too, so
    // only name shapes count.
    static const Regex plain(U"(?m)^([^\\s:\\[\\]()](?:[^:\\[\\]()\\n\\t]{0,14}?[^\\s:\\[\\]()])?) ?:");
    std::map<std::u32string_view, std::vector<std::size_t>> speakers;
    for (const Span& g : plain.find_all(v_, 1)) speakers[v_.substr(g.begin, g.size())].push_back(g.begin);
    for (const auto& [sp, at] : speakers) {
      if (at.size() < 2 || is_field(sp) || common_word(sp) || starts_with_any(sp, ROLE_LABELS) ||
          starts_with_any(sp, TITLES))
        continue;
      const bool han_name = all_han(sp) && sp.size() >= 2 && sp.size() <= 4 && !std::any_of(sp.begin(), sp.end(), not_given);
      const auto latin = latin_name().match_at(v_, at.front());
      const bool latin_whole = latin && latin->size() == sp.size();
      if (han_name || latin_whole) add(at.front(), at.front() + sp.size());
    }
  }

  // Family tables and lists of relatives: 父熊文彬（57 歲）、母陳娟（55 歲）、弟賴光明.
  void kin_tables() {
    static const Regex kin(U"(?<![\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}])[父母兄弟姊妹姐哥嫂妻夫子女] {0,3}"
                           U"([\\x{4e00}-\\x{9fff}]{2,4})(?=[（(、,，;；。 \\t\\n]|$)");
    static const Regex spaced_kin(U"(?<![\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}])[父母兄弟姊妹姐哥嫂妻夫子女] {0,3}"
                                  U"([\\x{4e00}-\\x{9fff}](?: {1,2}[\\x{4e00}-\\x{9fff}]){1,3})(?=[（(、,，;；。\\t\\n]|$|  )");
    for (const Span& g : spaced_kin.find_all(v_, 1)) {
      std::u32string joined;
      for (std::size_t i = g.begin; i < g.end; ++i)
        if (v_[i] != U' ') joined += v_[i];
      if (surname_at(joined, 0) && !common_word(joined) && !is_field(joined) &&
          std::none_of(joined.begin() + 1, joined.end(), not_given))
        add(g.begin, g.end);
    }
    for (const Span& g : kin.find_all(v_, 1)) {
      const std::u32string_view cand = v_.substr(g.begin, g.size());
      if (!surname_at(v_, g.begin) || common_word(cand) || starts_with_word(g.begin, cand.size()) || is_place_name(cand) ||
          std::any_of(cand.begin() + 1, cand.end(), not_given))
        continue;
      add(g.begin, g.end);
    }
  }

  // The other items of a list (出席：許正義、林宜庭、趙金枝) in which one item is a name
  // already found.
  void lists() {
    static const Regex list(U"[^、,，。;；:\\s（()「」]{2,12}(?:、[^、,，。;；:\\s（()「」]{2,12})+");
    for (const Span& m : list.find_all(v_)) {
      std::vector<Span> items;
      for (std::size_t b = m.begin; b < m.end;) {
        std::size_t e = b;
        while (e < m.end && v_[e] != U'、') ++e;
        items.push_back({b, e});
        b = e + 1;
      }
      const bool has_name = std::any_of(items.begin(), items.end(), [&](const Span& it) {
        return out_.contains(std::u32string(v_.substr(it.begin, it.size())));
      });
      if (!has_name) continue;
      for (std::size_t k = 0; k < items.size(); ++k) {
        Span it = items[k];
        if (out_.contains(std::u32string(v_.substr(it.begin, it.size())))) continue;
        if (latin_upper(v_[it.begin]) || !is_han(v_[it.begin])) continue;
        const std::size_t s = surname_at(v_, it.begin);
        if (s == 0) continue;
        // The first item may follow a word (出席許正義), the last may run on (…谷斯因故請假).
        if (it.size() > 4 || (k + 1 == items.size() && it.size() > 2)) {
          if (k + 1 != items.size()) continue;
          const std::size_t e = han_name_end(it.begin, s);
          if (e == 0) continue;
          it.end = e;
        }
        const std::u32string_view cand = v_.substr(it.begin, it.size());
        if (cand.size() < 2 || !all_han(cand) || common_word(cand) || starts_with_word(it.begin, cand.size()) ||
            is_place_name(cand) || std::any_of(cand.begin() + static_cast<std::ptrdiff_t>(s), cand.end(), not_given))
          continue;
        add(it.begin, it.end);
      }
    }
  }
};

// The cells of one line of a comma- or tab-separated table, quotes removed.
std::vector<std::pair<Span, std::u32string>> split_cells(std::u32string_view line, std::size_t offset, char32_t sep) {
  std::vector<std::pair<Span, std::u32string>> cells;
  std::size_t i = 0;
  while (i <= line.size()) {
    std::size_t b = i;
    std::u32string cell;
    if (i < line.size() && line[i] == U'"') {
      ++i;
      while (i < line.size()) {
        if (line[i] == U'"' && i + 1 < line.size() && line[i + 1] == U'"') {
          cell += U'"';
          i += 2;
        } else if (line[i] == U'"') {
          ++i;
          break;
        } else {
          cell += line[i++];
        }
      }
      b += 1;
      const std::size_t e = i - 1;
      while (i < line.size() && line[i] != sep) ++i;
      cells.push_back({{offset + b, offset + std::max(b, e)}, cell});
    } else {
      while (i < line.size() && line[i] != sep) cell += line[i++];
      cells.push_back({{offset + b, offset + i}, cell});
    }
    ++i;
  }
  return cells;
}

// The cells under a column headed by a name word, in tables of comma- or tab-separated
// lines; the header may stand below a title row.
void name_columns(std::u32string_view v, std::set<std::u32string>& out) {
  std::vector<std::pair<std::size_t, std::size_t>> lines;  // (begin, end)
  for (std::size_t at = 0; at < v.size();) {
    std::size_t nl = v.find(U'\n', at);
    if (nl == std::u32string_view::npos) nl = v.size();
    std::size_t end = nl;
    if (end > at && v[end - 1] == U'\r') --end;
    lines.emplace_back(at, end);
    at = nl + 1;
  }
  const auto header_word = [](std::u32string_view c) {
    c = strip(c);
    static const std::set<std::u32string, std::less<>> words = {
        U"個案", U"案主", U"家長", U"聯絡人", U"緊急聯絡人", U"監護人", U"學生", U"員工", U"病人", U"病患", U"會員",
        U"申請人", U"負責人", U"導師", U"社工", U"承辦人", U"Name", U"name", U"NAME", U"English Name", U"Full Name"};
    return words.contains(c) || ((c.ends_with(U"姓名") || c.ends_with(U"名字")) && c.size() <= 8);
  };
  for (char32_t sep : {U',', U'\t'}) {
    std::vector<std::size_t> columns;
    for (std::size_t li = 0; li < lines.size(); ++li) {
      const auto [b, e] = lines[li];
      const std::u32string_view line = v.substr(b, e - b);
      if (line.find(sep) == std::u32string_view::npos) {
        if (!columns.empty() && !line.empty()) columns.clear();  // the table ended
        continue;
      }
      const auto cells = split_cells(line, b, sep);
      std::vector<std::size_t> found;
      for (std::size_t c = 0; c < cells.size(); ++c)
        if (header_word(cells[c].second)) found.push_back(c);
      if (!found.empty()) {  // a header row, perhaps below a title row
        columns = found;
        continue;
      }
      for (std::size_t c : columns) {
        if (c >= cells.size()) continue;
        const std::u32string_view cell = strip(cells[c].second);
        if (cell.size() < 2 || cell.size() > 40) continue;
        if (std::any_of(cell.begin(), cell.end(), [](char32_t ch) { return ch >= U'0' && ch <= U'9'; })) continue;
        out.emplace(cell);
      }
    }
  }
}

}  // namespace

bool given_name_pair_ok(std::u32string_view given, std::u32string_view text) {
  if (!segmenter_available()) return !GIVEN_STOP.any_of(given);
  if (std::any_of(given.begin(), given.end(), not_given) || is_place_name(given)) return false;
  // A given name that is also an everyday word (和平, 大明) stays where the document
  // uses it as the name of a road, a place or an organisation (和平東路).
  if (!ordinary_word(given)) return true;
  for (std::size_t at = text.find(given); at != std::u32string_view::npos; at = text.find(given, at + 1)) {
    std::size_t e = at + given.size();
    if (e < text.size() && (text[e] == U'東' || text[e] == U'西' || text[e] == U'南' || text[e] == U'北')) ++e;
    if (place_or_org_follows(text, e)) return false;
  }
  return true;
}

// The end of the piece of `text` that starts at `from` and is segmented on its own: at
// least PIECE characters long, cut after a line end (or, in a very long line, after any
// character the segmenter takes as a word of its own). The segmenter cuts there itself,
// so the pieces give the words the whole text gives.
std::size_t segment_piece_end(std::u32string_view text, std::size_t from) {
  constexpr std::size_t PIECE = std::size_t{1} << 16;
  if (text.size() - from <= PIECE) return text.size();
  const auto cut_after = [&](std::size_t i, bool any_single) {
    const char32_t c = text[i];
    if (c == U'\r') return i + 1 < text.size() && text[i + 1] != U'\n';
    if (c == U'\n') return true;
    return any_single && (is_space(c) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F));
  };
  for (std::size_t i = from + PIECE; i < text.size() && i < from + 4 * PIECE; ++i)
    if (cut_after(i, false)) return i + 1;
  for (std::size_t i = from + PIECE; i < text.size(); ++i)
    if (cut_after(i, true)) return i + 1;
  return text.size();
}

// A three-character name right after a surname that stands on its own is a married
// woman's name with her husband's surname in front (冠夫姓: 陳吳月娥, 高薛淑惠): that
// longer name is taken too.
void married_names(std::u32string_view v, std::set<std::u32string>& names) {
  std::vector<std::u32string> three;
  for (const std::u32string& n : names)
    if (n.size() == 3 && all_han(n)) three.push_back(n);
  if (three.empty()) return;
  // Surnames that are also everyday words in front of a name (曾 "once", 向 "towards").
  static const std::u32string_view WORDLIKE = U"曾何任常于余方高白石金向全安文成時和平但才又於為與及是在到被把讓給從對由將";
  const auto at = AhoCorasick(three).non_overlapping(v);
  for (std::size_t i = 0; i < three.size(); ++i)
    for (std::size_t b : at[i]) {
      if (b == 0 || !SURNAME.contains(v[b - 1]) || WORDLIKE.find(v[b - 1]) != std::u32string_view::npos) continue;
      if (b >= 2 && is_han(v[b - 2]) && count_of(v.substr(b - 2, 2)) >= COMMON) continue;
      if (count_of(v.substr(b - 1, 2)) >= COMMON) continue;
      names.emplace(v.substr(b - 1, 4));
    }
}


std::vector<std::u32string> person_names(std::u32string_view view) {
  std::set<std::u32string> names;
  for (std::size_t from = 0; from < view.size();) {
    const std::size_t to = segment_piece_end(view, from);
    const std::u32string_view text = view.substr(from, to - from);
    from = to;
    Words words = segment(text);
    // The segmenter is there but failed on this piece: its names cannot be found, so the
    // file must not be reported as masked.
    if (words.empty() && !text.empty()) throw Error("斷詞失敗，無法偵測這份文件中的姓名");
    const Piece piece(text, std::move(words));
    Finder(piece, names).run();
  }
  name_columns(view, names);
  married_names(view, names);
  // In order of first occurrence.
  const std::vector<std::u32string> cands(names.begin(), names.end());
  const auto at = AhoCorasick(cands).non_overlapping(view);
  std::vector<std::pair<std::size_t, std::size_t>> order;
  for (std::size_t i = 0; i < cands.size(); ++i) order.emplace_back(at[i].empty() ? view.size() : at[i].front(), i);
  std::sort(order.begin(), order.end());
  std::vector<std::u32string> out;
  for (const auto& [pos, i] : order) out.push_back(cands[i]);
  return out;
}

}  // namespace deid
