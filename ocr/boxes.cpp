// The finder works on Tesseract's TSV word data, parsed here, so the same rows serve the
// linked library and a test that writes rows by hand.
#include "ocr/boxes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "core/normal_text.h"
#include "core/pii.h"
#include "ocr/image.h"
#include "ocr/setup.h"

namespace deid {

namespace {

// Strips Unicode white space from a UTF-8 field (number columns).
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

template <typename T>
bool read_int(std::string_view s, T& out) {
  s = trim_ascii(s);
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

double confidence(std::string_view s) {
  s = trim_ascii(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = -1;
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || std::isnan(v)) return -1;
  return v;
}

struct Word {
  int number;
  std::u32string text;
  long long left, top, width, height;
};

// Searches `term` in `text` left to right without overlaps; calls hit(position) for each.
// A letter or digit of the Latin, Greek or Cyrillic scripts (narrow characters).
bool is_word_char(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0xC0 && c < 0x530);
}

template <typename F>
void each_hit(std::u32string_view text, std::u32string_view term, F hit) {
  for (std::size_t at = text.find(term); at != std::u32string_view::npos; at = text.find(term, at + term.size()))
    hit(at);
}

PixelRect unite(const PixelRect& a, const PixelRect& b) {
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

std::string box_line_of(const PixelRect& r, long long W, long long H) {
  return box_line(static_cast<double>(r.x0) / static_cast<double>(W), static_cast<double>(r.y0) / static_cast<double>(H),
                  static_cast<double>(r.x1) / static_cast<double>(W), static_cast<double>(r.y1) / static_cast<double>(H));
}

// The edit distance between `term` and each prefix of `text` up to `longest` characters:
// result[j] for the first j characters.
std::vector<std::size_t> distances_to_prefixes(std::u32string_view term, std::u32string_view text, std::size_t longest) {
  const std::size_t m = std::min(longest, text.size());
  std::vector<std::size_t> row(m + 1), next(m + 1);
  for (std::size_t j = 0; j <= m; ++j) row[j] = j;
  for (std::size_t i = 1; i <= term.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= m; ++j)
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (term[i - 1] == text[j - 1] ? 0 : 1)});
    std::swap(row, next);
  }
  return row;
}

// Places where `line` holds `term` with one character in three read wrongly, missing or
// added (a term of three or more characters), outside the spans in `taken`, which grows
// by each place found: the closest readings first, then left to right, never overlapping.
std::vector<std::pair<std::size_t, std::size_t>> near_hits(std::u32string_view line, std::u32string_view term,
                                                           std::vector<std::pair<std::size_t, std::size_t>>& taken) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  const std::size_t n = term.size(), allowed = n / 3;
  if (allowed == 0 || line.empty()) return found;
  struct Candidate {
    std::size_t distance, at, end;
  };
  std::vector<Candidate> candidates;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const std::vector<std::size_t> d = distances_to_prefixes(term, line.substr(at), n + allowed);
    std::size_t best = allowed + 1, best_length = 0;
    for (std::size_t j = n - allowed; j < d.size(); ++j)
      if (j > 0 && (d[j] < best || (d[j] == best && (j > n ? j - n : n - j) < (best_length > n ? best_length - n : n - best_length)))) {
        best = d[j];
        best_length = j;
      }
    if (best <= allowed) candidates.push_back({best, at, at + best_length});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
  for (const Candidate& c : candidates) {
    const bool overlaps = std::any_of(taken.begin(), taken.end(),
                                      [&](const auto& t) { return c.at < t.second && t.first < c.end; });
    if (overlaps) continue;
    taken.emplace_back(c.at, c.end);
    found.emplace_back(c.at, c.end);
  }
  return found;
}

}  // namespace

std::vector<std::u32string> parse_box_terms(std::string_view bytes) {
  std::u32string text;
  try {
    text = from_utf8(bytes);
  } catch (const Error&) {
    throw Error("要找的字詞清單不是 UTF-8 文字，無法找出要遮蓋的位置");
  }
  std::vector<std::u32string> terms;
  for (std::u32string_view raw : split_lines(text)) {
    std::u32string_view line = strip(raw);
    if (line.empty() || line.front() == U'#') continue;
    if (const std::size_t eq = line.find(U'='); eq != std::u32string_view::npos) line = strip(line.substr(0, eq));
    if (line.empty()) continue;
    terms.emplace_back(line);
  }
  return terms;
}

FormLabels parse_form_labels(std::string_view bytes) {
  std::u32string text;
  try {
    text = from_utf8(bytes);
  } catch (const Error&) {
    throw Error("要找的字詞清單不是 UTF-8 文字，無法找出要遮蓋的位置");
  }
  FormLabels out;
  for (std::u32string_view line : split_lines(text)) {
    if (strip(line) == U"#ids") out.ids = true;
    for (const auto& [prefix, list] : {std::pair<std::u32string_view, std::vector<std::u32string>*>{U"#label\t", &out.labels},
                                       std::pair<std::u32string_view, std::vector<std::u32string>*>{U"#stop\t", &out.stops}})
      if (line.substr(0, prefix.size()) == prefix) {
        const std::u32string_view word = strip(line.substr(prefix.size()));
        if (!word.empty()) list->emplace_back(word);
      }
  }
  return out;
}

std::vector<std::u32string> load_box_terms(const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = read_file_bytes(path);
  } catch (const Error& e) {
    throw Error(std::string("無法讀取要找的字詞清單：") + e.what());
  }
  return parse_box_terms(bytes);
}

std::vector<WordRow> parse_tsv(std::string_view tsv) {
  std::vector<WordRow> rows;
  while (!tsv.empty()) {
    const std::size_t nl = tsv.find('\n');
    std::string_view line = tsv.substr(0, nl);
    tsv.remove_prefix(nl == std::string_view::npos ? tsv.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // level page block par line word left top width height conf text
    std::vector<std::string_view> f;
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      if (f.size() == 11 || tab == std::string_view::npos) {
        f.push_back(line.substr(start));  // the text keeps any tab of its own
        break;
      }
      f.push_back(line.substr(start, tab - start));
      start = tab + 1;
    }
    if (f.size() < 11) continue;
    WordRow r;
    if (!read_int(f[2], r.block) || !read_int(f[3], r.par) || !read_int(f[4], r.line) || !read_int(f[5], r.word) ||
        !read_int(f[6], r.left) || !read_int(f[7], r.top) || !read_int(f[8], r.width) || !read_int(f[9], r.height))
      continue;  // the header row, or a row that is not word data
    r.conf = std::string(f[10]);
    if (f.size() > 11) r.text = std::string(f[11]);
    rows.push_back(std::move(r));
  }
  return rows;
}

std::string box_line(double x0, double y0, double x1, double y1) {
  // to_chars rounds correctly, like "%.4f", but never uses the locale's decimal sign.
  std::string out;
  for (const double v : {x0, y0, x1, y1}) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    if (!out.empty()) out += '\t';
    out.append(buf, ec == std::errc() ? end : buf);
  }
  return out;
}

namespace detail {

std::u32string compact_form(std::u32string_view s) {
  std::u32string out;
  for (char32_t c : s) {
    const char32_t f = fold_char(c);
    if (f != 0 && !is_space(f)) out += f;
  }
  return out;
}

namespace {

// A recognised line in compact form, each character owned by the word it came from.
struct Line {
  std::vector<Word> words;
  std::u32string text;
  std::vector<std::size_t> owner;  // per character of text: its word in `words`
  PixelRect band;                  // the union of the line's word boxes
};

// The lines of the rows in order of first appearance, with the words below confidence
// `lowest` left out.
std::vector<Line> read_lines(const std::vector<WordRow>& rows, double lowest) {
  std::map<std::tuple<int, int, int>, std::size_t> index;
  std::vector<Line> lines;
  for (const WordRow& r : rows) {
    std::u32string text = from_utf8_lossy(r.text);
    if (std::all_of(text.begin(), text.end(), is_space)) continue;  // also the empty text
    if (confidence(r.conf) < lowest) continue;
    const auto key = std::make_tuple(r.block, r.par, r.line);
    const auto [it, added] = index.emplace(key, lines.size());
    if (added) lines.emplace_back();
    lines[it->second].words.push_back({r.word, std::move(text), r.left, r.top, r.width, r.height});
  }
  for (Line& l : lines) {
    std::stable_sort(l.words.begin(), l.words.end(), [](const Word& a, const Word& b) { return a.number < b.number; });
    for (std::size_t i = 0; i < l.words.size(); ++i) {
      const Word& w = l.words[i];
      const PixelRect r{w.left, w.top, w.left + w.width, w.top + w.height};
      l.band = i == 0 ? r : unite(l.band, r);
      for (char32_t c : detail::compact_form(w.text)) {
        l.text += c;
        l.owner.push_back(i);
      }
    }
  }
  return lines;
}

// Words below confidence 30 are often noise that splits a term; they are also often the
// term itself read well (an e-mail address in running text). Both readings count, and
// each place (the words a hit covers) once.
class HitCollector {
 public:
  void add(const Line& line, std::size_t at, std::size_t length) {
    if (length == 0) return;
    PixelRect r = {0, 0, 0, 0};
    for (std::size_t k = 0; k < length; ++k) {
      const Word& w = line.words[line.owner[at + k]];
      const PixelRect wr{w.left, w.top, w.left + w.width, w.top + w.height};
      r = k == 0 ? wr : unite(r, wr);
    }
    if (!places_.emplace(r.x0, r.y0, r.x1, r.y1).second) return;
    const std::u32string_view text = std::u32string_view(line.text).substr(at, length);
    // Wide characters (CJK, fullwidth forms) are about as wide as the line is high.
    const long long wide = std::count_if(text.begin(), text.end(), [](char32_t c) { return c >= 0x2E80; });
    const auto narrow = [](char32_t c) { return c < 0x2E80 && is_word_char(c); };
    const bool opens_word = at == 0 || line.owner[at - 1] != line.owner[at];
    const bool ends_word = at + length == line.owner.size() || line.owner[at + length] != line.owner[at + length - 1];
    hits_.push_back({r, line.band, wide * (line.band.y1 - line.band.y0) * 9 / 10, opens_word && narrow(text.front()),
                     ends_word && narrow(text.back())});
  }
  std::vector<detail::Hit> take() { return std::move(hits_); }

 private:
  std::set<std::tuple<long long, long long, long long, long long>> places_;
  std::vector<detail::Hit> hits_;
};

bool ends_value(char32_t c) {
  return std::u32string_view(U",;.()[]<>，；。、（）「」『』《》").find(c) != std::u32string_view::npos;
}

}  // namespace

std::vector<Hit> find_hits(const std::vector<WordRow>& rows, const std::vector<std::u32string>& terms) {
  HitCollector hits;
  std::vector<std::u32string> wanted;
  for (const std::u32string& t : terms) wanted.push_back(compact_form(t));
  for (const double lowest : {30.0, -2.0}) {
    const std::vector<Line> lines = read_lines(rows, lowest);
    for (const Line& line : lines)
      for (const std::u32string& term : wanted) {
        if (term.empty()) continue;
        std::vector<std::pair<std::size_t, std::size_t>> taken;  // spans of this term's hits
        each_hit(line.text, term, [&](std::size_t at) {
          hits.add(line, at, term.size());
          taken.emplace_back(at, at + term.size());
        });
        for (const auto& [at, end] : near_hits(line.text, term, taken)) hits.add(line, at, end - at);
      }
    // A term the text found across a line break (a number wrapped after its hyphen, a
    // name at a line's end) has its pieces on two lines read one after the other: each
    // line's piece is a hit of its own. A line's own search may have placed the first
    // piece already (a near reading), so these are searched apart from it.
    for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
      const Line& a = lines[k];
      const Line& b = lines[k + 1];
      const std::u32string joined = a.text + b.text;
      const std::size_t cut = a.text.size();
      for (const std::u32string& term : wanted) {
        if (term.size() < 2) continue;
        std::vector<std::pair<std::size_t, std::size_t>> across;
        each_hit(joined, term, [&](std::size_t at) { across.emplace_back(at, at + term.size()); });
        std::vector<std::pair<std::size_t, std::size_t>> taken = across;
        for (const auto& span : near_hits(joined, term, taken)) across.push_back(span);
        for (const auto& [at, end] : across) {
          if (at >= cut || end <= cut) continue;
          hits.add(a, at, cut - at);
          hits.add(b, 0, end - cut);
        }
      }
    }
  }
  return hits.take();
}

std::vector<Hit> find_label_values(const std::vector<WordRow>& rows, const std::vector<std::u32string>& labels,
                                   const std::vector<std::u32string>& stops) {
  HitCollector hits;
  std::vector<std::u32string> wanted, ends;
  for (const std::u32string& l : labels)
    if (std::u32string c = compact_form(l); !c.empty()) wanted.push_back(c + U":");
  for (const std::u32string& l : stops)
    if (std::u32string c = compact_form(l); !c.empty()) ends.push_back(c);
  for (const double lowest : {30.0, -2.0})
    for (const Line& line : read_lines(rows, lowest)) {
      const std::u32string& t = line.text;
      for (const std::u32string& label : wanted)
        each_hit(t, label, [&](std::size_t at) {
          const std::size_t value = at + label.size();
          std::size_t end = value;
          while (end < t.size() && !ends_value(t[end]) && t[end] != U':') {
            if (end > value && std::any_of(ends.begin(), ends.end(), [&](const std::u32string& e) {
                  return std::u32string_view(t).substr(end, e.size()) == e;
                }))
              break;
            ++end;
          }
          // Up to a colon: the characters before it are taken for the next label (two,
          // as most labels have), unless they are all there is.
          if (end < t.size() && t[end] == U':' && end - value > 2) end -= 2;
          hits.add(line, value, end - value);
        });
    }
  return hits.take();
}

std::vector<std::pair<std::size_t, std::size_t>> id_shapes(std::u32string_view line) {
  constexpr std::u32string_view DIGIT_LIKE = U"OoIl|SsBZz", AS_DIGIT = U"0011155822";
  constexpr std::u32string_view LETTER_LIKE = U"01582", AS_LETTER = U"OISBZ";
  const auto ascii_alnum = [](char32_t c) { return c < 0x80 && is_word_char(c); };
  const auto is_digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  std::vector<std::u32string> labels;
  for (const std::u32string& l : ID_LABELS) labels.push_back(compact_form(l));
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // A mark inside the number (S$156296805) is recognition's noise, like a look-alike.
  const auto stray = [&](char32_t c) { return c < 0x80 && c != U' ' && !ascii_alnum(c); };
  for (std::size_t at = 0; at + 10 <= line.size(); ++at) {
    if (at > 0 && ascii_alnum(line[at - 1])) continue;
    for (const std::size_t length : {std::size_t{10}, std::size_t{11}}) {
      if (at + length > line.size() || (at + length < line.size() && is_digit(line[at + length]))) continue;
      std::u32string id(line.substr(at, length));
      int misread = 0;
      if (length == 11) {
        const auto mark = std::find_if(id.begin() + 1, id.end() - 1, stray);
        if (mark == id.end() - 1) continue;
        id.erase(mark);
        ++misread;
      }
      if (id[0] >= U'a' && id[0] <= U'z') id[0] = id[0] - U'a' + U'A';
      if (!(id[0] >= U'A' && id[0] <= U'Z')) {
        const std::size_t k = LETTER_LIKE.find(id[0]);
        if (k == std::u32string_view::npos) continue;
        id[0] = AS_LETTER[k];
        ++misread;
      }
      bool shape = true;
      for (std::size_t i = 1; i < 10 && shape; ++i) {
        if (is_digit(id[i])) continue;
        const std::size_t k = DIGIT_LIKE.find(id[i]);
        if (i == 1 && k == std::u32string_view::npos && id[i] >= U'A' && id[i] <= U'D') continue;  // resident certificates
        if (k == std::u32string_view::npos) shape = false;
        else id[i] = AS_DIGIT[k], ++misread;
      }
      if (!shape || misread > 1) continue;
      std::u32string_view before = line.substr(0, at);
      if (!before.empty() && before.back() == U':') before.remove_suffix(1);
      const bool labelled =
          std::any_of(labels.begin(), labels.end(), [&](const std::u32string& l) { return before.ends_with(l); });
      if (!labelled && !valid_id_check_digit(id)) continue;
      out.emplace_back(at, at + length);
      at += length - 1;
      break;
    }
  }
  return out;
}

std::vector<Hit> find_id_shapes(const std::vector<WordRow>& rows) {
  HitCollector hits;
  for (const double lowest : {30.0, -2.0})
    for (const Line& line : read_lines(rows, lowest))
      for (const auto& [at, end] : id_shapes(line.text)) hits.add(line, at, end - at);
  return hits.take();
}

PixelRect cover_ink(Pix* grey, const Hit& hit) {
  PixelRect r = hit.words;
  r.y0 = std::min(r.y0, hit.line.y0);
  r.y1 = std::max(r.y1, hit.line.y1);
  return grow_over_ink(grey, r, hit.width, hit.open_left, hit.open_right);
}

// The box lines for the terms that the pass's text holds but its word data places
// nowhere (the text and the words of a recognition can differ): the place of such a hit
// is unknown, so every line whose words hold two neighbouring characters of it is blacked
// out across the picture, or, with no such line, the whole picture. Never leaves it.
std::vector<std::string> unplaced_terms(const std::string& pass_text, const std::vector<WordRow>& rows,
                                        const std::vector<std::u32string>& terms, long long W, long long H) {
  std::vector<std::string> out;
  const std::u32string text = compact_form(from_utf8_lossy(pass_text));
  std::vector<Line> lines;
  bool lines_read = false;
  for (const std::u32string& term : terms) {
    const std::u32string t = compact_form(term);
    if (t.empty() || text.find(t) == std::u32string::npos || !find_hits(rows, {term}).empty()) continue;
    if (!lines_read) {
      lines = read_lines(rows, -2.0);
      lines_read = true;
    }
    bool placed = false;
    for (const Line& line : lines) {
      bool holds = false;
      for (std::size_t i = 0; i + 1 < t.size() && !holds; ++i) holds = line.text.find(t.substr(i, 2)) != std::u32string::npos;
      if (t.size() == 1) holds = line.text.find(t) != std::u32string::npos;
      if (!holds) continue;
      out.push_back(box_line_of({0, line.band.y0, W, line.band.y1}, W, H));
      placed = true;
    }
    if (!placed) out.push_back(box_line_of({0, 0, W, H}, W, H));
  }
  return out;
}

}  // namespace detail

std::vector<std::string> boxes_from_data(const std::vector<WordRow>& rows, long long W, long long H,
                                          const std::vector<std::u32string>& terms) {
  std::vector<std::string> out;
  if (W <= 0 || H <= 0) return out;
  for (const detail::Hit& h : detail::find_hits(rows, terms)) out.push_back(box_line_of(h.words, W, H));
  return out;
}

namespace {

// The word boxes of rows read on the image enlarged by `factor`, in the image's own
// pixels: each box ends on whole pixels outwards, so it never shrinks.
void to_image_pixels(std::vector<WordRow>& rows, double factor) {
  if (factor == 1.0) return;
  for (WordRow& r : rows) {
    const auto low = [&](long long v) { return static_cast<long long>(std::floor(static_cast<double>(v) / factor)); };
    const auto high = [&](long long v) { return static_cast<long long>(std::ceil(static_cast<double>(v) / factor)); };
    const long long x1 = high(r.left + r.width), y1 = high(r.top + r.height);
    r.left = low(r.left);
    r.top = low(r.top);
    r.width = x1 - r.left;
    r.height = y1 - r.top;
  }
}

// `grey` is the recognised image as 8-bit grey; the passes read it enlarged by `factor`.
std::vector<std::string> boxes_of(const PassOutputs& passes, double factor, Pix* grey,
                                  const std::vector<std::u32string>& terms, const FormLabels& labels) {
  const long long W = pix_width(grey), H = pix_height(grey);
  // One rectangle per place: hits on the same words (a line read as two lines, a term
  // found both as itself and nearly) are one; equal box lines are equal rounded rectangles.
  std::set<std::tuple<long long, long long, long long, long long>> places;
  std::set<std::string> unique;
  bool whole_lines = false;
  for (const PassOutput& p : passes) {
    std::vector<WordRow> rows = parse_tsv(p.tsv);
    to_image_pixels(rows, factor);
    std::vector<detail::Hit> hits = detail::find_hits(rows, terms);
    if (!labels.labels.empty())
      for (detail::Hit& h : detail::find_label_values(rows, labels.labels, labels.stops)) hits.push_back(h);
    if (labels.ids)
      for (detail::Hit& h : detail::find_id_shapes(rows)) hits.push_back(h);
    for (const detail::Hit& h : hits)
      if (places.emplace(h.words.x0, h.words.y0, h.words.x1, h.words.y1).second)
        unique.insert(box_line_of(detail::cover_ink(grey, h), W, H));
    for (const std::string& line : detail::unplaced_terms(p.text, rows, terms, W, H)) {
      unique.insert(line);
      whole_lines = true;
    }
  }
  std::vector<std::string> out(unique.begin(), unique.end());
  if (whole_lines) out.emplace_back(WHOLE_LINES_MARK);
  return out;
}

// Words that the Chinese data read with Latin letters in them: three or more, an "@", or
// a letter beside six or more digits (an ID number, whose letter may stand apart).
bool reads_latin(std::u32string_view compact) {
  if (compact.find_first_of(U"@\uFF20") != std::u32string_view::npos) return true;
  const auto letters = std::count_if(compact.begin(), compact.end(), [](char32_t c) { return (c | 0x20) >= U'a' && (c | 0x20) <= U'z'; });
  const auto digits = std::count_if(compact.begin(), compact.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
  return letters >= 3 || (letters >= 1 && digits >= 6);
}

std::vector<std::u32string> non_empty(const std::vector<std::u32string>& terms) {
  std::vector<std::u32string> out;
  for (const std::u32string& t : terms)
    if (!t.empty()) out.push_back(t);
  return out;
}

}  // namespace

PassOutputs read_passes(Pix* pix) {
  const PassRunner run = tesseract_runner(pix, true);
  PassOutputs out = run_passes(run);
  const long long W = pix_width(pix), H = pix_height(pix);
  const std::vector<detail::Line> lines = detail::read_lines(parse_tsv(out.front().tsv), -2.0);
  const auto look_again = [&](PixelRect r) {
    // A little paper above and below the words (the engine needs some to find the line;
    // not so much that a tilted page brings in a piece of the line above or below), two
    // characters' width at the ends: the boxes may be short, and a letter set apart by a
    // blank (the "D" of "D 256441328") belongs to what follows it.
    const long long h = r.y1 - r.y0, across = std::max(2LL, h / 4), along = std::max(8LL, 2 * h);
    const long long x0 = std::max(0LL, r.x0 - along), y0 = std::max(0LL, r.y0 - across);
    const long long x1 = std::min(W, r.x1 + along), y1 = std::min(H, r.y1 + across);
    if (x1 <= x0 || y1 <= y0) return;
    Pass pass = PASS_LATIN_LINE;
    pass.left = static_cast<int>(x0), pass.top = static_cast<int>(y0);
    pass.width = static_cast<int>(x1 - x0), pass.height = static_cast<int>(y1 - y0);
    // A failure fails the recognition: the words may hold an address read wrongly.
    std::optional<PassOutput> again = run(pass);
    if (!again) throw Error(RECOGNITION_FAILED);
    out.push_back(std::move(*again));
  };
  // Each run of neighbouring words with Latin letters in a line, read again alone.
  for (const detail::Line& line : lines) {
    std::optional<PixelRect> run_of_words;
    for (const Word& w : line.words) {
      const PixelRect r{w.left, w.top, w.left + w.width, w.top + w.height};
      if (reads_latin(detail::compact_form(w.text))) {
        run_of_words = run_of_words ? unite(*run_of_words, r) : r;
      } else if (run_of_words) {
        look_again(*run_of_words);
        run_of_words.reset();
      }
    }
    if (run_of_words) look_again(*run_of_words);
  }
  return out;
}

std::vector<std::string> find_boxes(const std::filesystem::path& img_path, const std::vector<std::u32string>& terms,
                                    const FormLabels& labels) {
  const std::vector<std::u32string> wanted = non_empty(terms);
  if (wanted.empty() && labels.labels.empty() && !labels.ids) return {};
  const PixPtr pix = read_image(img_path);
  if (pix_width(pix.get()) <= 0 || pix_height(pix.get()) <= 0) return {};
  const double factor = recognition_scale(pix.get());
  const PixPtr larger = factor == 1.0 ? nullptr : scaled(pix.get(), factor);
  const PassOutputs passes = read_passes(larger ? larger.get() : pix.get());
  return boxes_of(passes, factor, to_grey(pix.get()).get(), wanted, labels);
}

PageReading::PageReading(Pix* pix) : grey_(to_grey(pix)) {
  width_ = pix_width(pix);
  height_ = pix_height(pix);
  factor_ = recognition_scale(grey_.get());
  const PixPtr larger = factor_ == 1.0 ? nullptr : scaled(pix, factor_);
  passes_ = read_passes(larger ? larger.get() : pix);
  std::vector<std::u32string> texts;
  for (const PassOutput& p : passes_) texts.push_back(from_utf8_lossy(p.text));
  text_ = merge_lines(texts);
}

std::vector<std::string> PageReading::boxes(const std::vector<std::u32string>& terms, const FormLabels& labels) const {
  const std::vector<std::u32string> wanted = non_empty(terms);
  if ((wanted.empty() && labels.labels.empty() && !labels.ids) || width_ <= 0 || height_ <= 0) return {};
  return boxes_of(passes_, factor_, grey_.get(), wanted, labels);
}

}  // namespace deid
