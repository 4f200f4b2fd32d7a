#include "core/addresses.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "core/normal_text.h"
#include "core/regex.h"

namespace deid {

namespace {

constexpr std::u32string_view DISTRICTS =
#include "core/district_names.inc"
    ;

// Cities and counties, today's and the former counties merged into cities since 2010,
// in both spellings of 臺.
constexpr std::u32string_view CITIES =
    U"[臺台]北市|新北市|桃園市|[臺台]中市|[臺台]南市|高雄市|基隆市|新竹市|嘉義市|新竹縣|苗栗縣|彰化縣|南投縣|雲林縣|"
    U"嘉義縣|屏東縣|宜蘭縣|花蓮縣|[臺台]東縣|澎湖縣|金門縣|連江縣|[臺台]北縣|桃園縣|[臺台]中縣|[臺台]南縣|高雄縣";

// Characters that never stand in a road or village name: words around an address
// (住在、位於、搬到、地址) and punctuation. The name of a road starts after them.
constexpr std::u32string_view NOT_IN_NAME =
    U"的在住於到至從往去與及是我你他她們為被把將就都也又或說問請讓帶經向對近址位搬遷籍設寄、，。：；！？「」『』（）()"
    U"路街段巷弄號樓區鄉鎮市縣村里鄰之";

// `words` as one alternation factored by their first characters (七(?:堵區|美鄉)|三(?:...)),
// which the pattern engine tries far faster than a flat list of hundreds of names.
std::u32string factored(std::vector<std::u32string> words) {
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  std::u32string out;
  for (std::size_t i = 0; i < words.size();) {
    std::size_t j = i;
    while (j < words.size() && !words[j].empty() && !words[i].empty() && words[j][0] == words[i][0]) ++j;
    if (j == i) j = i + 1;
    if (!out.empty()) out += U'|';
    if (j - i == 1 || words[i].empty()) {
      out += words[i];
    } else {
      std::vector<std::u32string> rests;
      bool empty_rest = false;
      for (std::size_t k = i; k < j; ++k) {
        if (words[k].size() == 1)
          empty_rest = true;
        else
          rests.push_back(words[k].substr(1));
      }
      out += words[i][0];
      out += U"(?:" + factored(rests) + U")";
      if (empty_rest) out += U'?';
    }
    i = j;
  }
  return out;
}

std::u32string build_pattern() {
  const std::u32string num = U"(?:[0-9]{1,5}|[〇零一二三四五六七八九十百千兩]{1,6})";
  // Between two parts: a blank (a PDF puts one between Han characters and digits), or a
  // line end where a line of a page, a cell or a hard-wrapped note breaks the address.
  const std::u32string sp = U"(?: ?(?:\\r?\\n)? ?)";
  const std::u32string name_char = U"(?:(?![" + std::u32string(NOT_IN_NAME) + U"])[\\x{3400}-\\x{4dbf}\\x{4e00}-\\x{9fff}])";
  // Former townships and county-administered cities are today's districts under another
  // last character (板橋市 → 板橋區): the two-character stems take any of the four.
  std::vector<std::u32string> name_list, stem_list;
  for (std::size_t at = 0; at <= DISTRICTS.size();) {
    std::size_t bar = DISTRICTS.find(U'|', at);
    if (bar == std::u32string_view::npos) bar = DISTRICTS.size();
    const std::u32string_view d = DISTRICTS.substr(at, bar - at);
    name_list.emplace_back(d);
    if (d.size() >= 3) stem_list.emplace_back(d.substr(0, d.size() - 1));
    at = bar + 1;
  }
  const std::u32string names = factored(name_list), stems = factored(stem_list);
  const std::u32string post = U"(?:(?<![0-9A-Za-z])\\(?[0-9]{3}(?:[0-9]{2,3})?\\)?" + sp + U")?";
  const std::u32string city = U"(?:" + std::u32string(CITIES) + U")";
  const std::u32string district = U"(?:" + names + U"|(?:" + stems + U")[鄉鎮市區])";
  const std::u32string village = U"(?:" + name_char + U"{1,3}[村里]" + sp + U")?(?:" + num + sp + U"鄰" + sp + U")?";
  const std::u32string road_rest = U"(?:" + sp + num + sp + U"段)?";
  const std::u32string lane = U"(?:" + sp + num + sp + U"巷)?(?:" + sp + num + sp + U"[弄衖])?";
  const std::u32string number = sp + num + U"(?:" + sp + U"[-之]" + sp + num + U")?" + sp + U"號(?:" + sp + U"之" + sp + num + U")?";
  const std::u32string tail = U"(?:" + sp + U"(?:[A-Za-z0-9]|[一二三四五六七八九十])棟)?" + U"(?:" + sp +
                              U"(?:(?:地下|B)?" + num + sp + U"(?:樓|F|f)(?:" + sp + U"[-之]" + sp + num + U")?|B[0-9](?![0-9])))?" + U"(?:" + sp +
                              U"(?:" + num + U"|[A-Za-z])室)?";
  // After a city or district a road name may be long (臺灣大道、中山北路); standing
  // alone it is taken from at most four characters before 路, 街 or 大道.
  const std::u32string anchored_road = U"(?:" + name_char + U"{1,7}?(?:路|街|大道|巷))?";
  const std::u32string lone_road = name_char + U"{1,4}?(?:路|街|大道)";
  return U"(?:" + post + city + sp + U"(?:" + district + sp + U")?" + village + anchored_road + road_rest + lane + number +
         tail + U"|" + post + district + sp + village + anchored_road + road_rest + lane + number + tail + U"|" +
         lone_road + road_rest + lane + number + tail + U")";
}

const Regex& address_pattern() {
  static const Regex re(build_pattern());
  return re;
}

const std::set<std::u32string, std::less<>>& place_names() {
  static const std::set<std::u32string, std::less<>> names = [] {
    std::set<std::u32string, std::less<>> out;
    const auto add = [&](std::u32string_view list) {
      for (std::size_t at = 0; at <= list.size();) {
        std::size_t bar = list.find(U'|', at);
        if (bar == std::u32string_view::npos) bar = list.size();
        const std::u32string_view d = list.substr(at, bar - at);
        if (d.find(U'[') == std::u32string_view::npos) {
          out.emplace(d);
          if (d.size() >= 3) out.emplace(d.substr(0, d.size() - 1));
        } else {  // [臺台]北市
          for (char32_t t : {U'臺', U'台'}) {
            std::u32string w(d.substr(4));
            w.insert(w.begin(), t);
            out.insert(w);
            out.emplace(w.substr(0, w.size() - 1));
          }
        }
        at = bar + 1;
      }
    };
    add(DISTRICTS);
    add(CITIES);
    return out;
  }();
  return names;
}

}  // namespace

bool is_place_name(std::u32string_view w) { return place_names().contains(w); }

namespace {

// The addresses read in one view of `text`, each with where it stands in `text`.
void addresses_in(std::u32string_view text, const NormalText& view, std::vector<std::pair<Span, std::u32string>>& out) {
  const std::u32string_view v = view.text();
  // Every address holds 號: the pattern only reads the stretches of text around each
  // cluster of 號 (an address is at most REACH characters long), so a long text costs
  // little. A stretch keeps the addresses that end after its first 號; those ending
  // before it belong to the stretch before.
  constexpr std::size_t REACH = 96;
  for (std::size_t at = v.find(U'號'); at != std::u32string_view::npos;) {
    const std::size_t b = at > REACH ? at - REACH : 0;
    std::size_t last = at, next = v.find(U'號', at + 1);
    while (next != std::u32string_view::npos && next < last + REACH) {
      last = next;
      next = v.find(U'號', next + 1);
    }
    const std::size_t e = std::min(v.size(), last + REACH);
    for (const Span& m : address_pattern().find_all(v.substr(b, e - b))) {
      if (b + m.end <= at) continue;
      const Span o = view.original({b + m.begin, b + m.end});
      out.emplace_back(o, std::u32string(text.substr(o.begin, o.size())));
    }
    at = next;
  }
}

// True when a line break stands between two Han characters or digits.
bool breaks_inside_words(std::u32string_view text) {
  const auto word = [](char32_t c) {
    c = fold_char(c);
    return is_han(c) || (c >= U'0' && c <= U'9') || c == U'〇';
  };
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] != U'\n') continue;
    const std::size_t before = text[i - 1] == U'\r' && i >= 2 ? i - 2 : i - 1;
    if (word(text[before]) && word(text[i + 1])) return true;
  }
  return false;
}

}  // namespace

std::vector<std::u32string> detect_addresses(std::u32string_view text) {
  // Read twice where a line ends inside a word: as the detectors read the text (wrapped
  // prose joined), and with every such break joined, for a short line of a page or a
  // table cell that ends inside a village or road name (嘉義縣鹿草鄉中正⏎村15鄰224號).
  std::vector<std::pair<Span, std::u32string>> found;
  addresses_in(text, NormalText(text), found);
  if (breaks_inside_words(text)) {
    // An address the first reading found where it starts ends at its line's end: the
    // joined reading would glue the next line's start to it (a table's row number after
    // "…3樓之1"). The first reading's addresses all stay, so that a document masked one
    // paragraph at a time still masks the part after the break.
    std::set<std::size_t> starts;
    for (const auto& f : found) starts.insert(f.first.begin);
    std::vector<std::pair<Span, std::u32string>> joined;
    addresses_in(text, NormalText(text, LineBreaks::join_inside_words), joined);
    for (auto& j : joined)
      if (!starts.contains(j.first.begin)) found.push_back(std::move(j));
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first.begin < b.first.begin; });
  std::vector<std::u32string> out;
  std::set<std::u32string, std::less<>> seen;
  for (auto& [span, a] : found)
    if (seen.insert(a).second) out.push_back(std::move(a));
  return out;
}

}  // namespace deid
