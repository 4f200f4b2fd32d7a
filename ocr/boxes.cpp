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
template <typename F>
void each_hit(std::u32string_view text, std::u32string_view term, F hit) {
  for (std::size_t at = text.find(term); at != std::u32string_view::npos; at = text.find(term, at + term.size()))
    hit(at);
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

std::vector<std::string> boxes_from_data(const std::vector<WordRow>& rows, long long W, long long H,
                                          const std::vector<std::u32string>& terms) {
  std::vector<std::string> out;
  if (W <= 0 || H <= 0) return out;
  // Lines in order of first appearance.
  std::map<std::tuple<int, int, int>, std::size_t> index;
  std::vector<std::vector<Word>> lines;
  for (const WordRow& r : rows) {
    std::u32string text = from_utf8_lossy(r.text);
    if (std::all_of(text.begin(), text.end(), is_space)) continue;  // also the empty text
    if (confidence(r.conf) < 30) continue;
    const auto key = std::make_tuple(r.block, r.par, r.line);
    const auto [it, added] = index.emplace(key, lines.size());
    if (added) lines.emplace_back();
    lines[it->second].push_back({r.word, std::move(text), r.left, r.top, r.width, r.height});
  }
  for (std::vector<Word>& words : lines) {
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.number < b.number; });
    std::u32string line;
    std::vector<const Word*> owner;  // the word of each code point of `line`
    for (const Word& w : words)
      for (char32_t c : w.text) {
        line += c;
        owner.push_back(&w);
      }
    std::u32string compact;
    std::vector<std::size_t> to_line;
    for (std::size_t i = 0; i < line.size(); ++i)
      if (!is_space(line[i])) {
        compact += line[i];
        to_line.push_back(i);
      }
    for (const std::u32string& term : terms) {
      if (term.empty()) continue;
      const auto add = [&](std::size_t at, bool in_compact) {
        long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (std::size_t k = 0; k < term.size(); ++k) {
          const Word& w = *owner[in_compact ? to_line[at + k] : at + k];
          if (k == 0 || w.left < x0) x0 = w.left;
          if (k == 0 || w.top < y0) y0 = w.top;
          if (k == 0 || w.left + w.width > x1) x1 = w.left + w.width;
          if (k == 0 || w.top + w.height > y1) y1 = w.top + w.height;
        }
        out.push_back(box_line(static_cast<double>(x0) / static_cast<double>(W),
                               static_cast<double>(y0) / static_cast<double>(H),
                               static_cast<double>(x1) / static_cast<double>(W),
                               static_cast<double>(y1) / static_cast<double>(H)));
      };
      if (line.find(term) != std::u32string::npos)
        each_hit(line, term, [&](std::size_t at) { add(at, false); });
      else
        each_hit(compact, term, [&](std::size_t at) { add(at, true); });
    }
  }
  return out;
}

namespace {

std::vector<std::string> boxes_of(const PassOutputs& passes, long long W, long long H,
                                  const std::vector<std::u32string>& terms) {
  std::set<std::string> unique;  // equal box lines are equal rounded rectangles
  for (const PassOutput& p : passes)
    for (std::string& b : boxes_from_data(parse_tsv(p.tsv), W, H, terms)) unique.insert(std::move(b));
  return {unique.begin(), unique.end()};
}

std::vector<std::u32string> non_empty(const std::vector<std::u32string>& terms) {
  std::vector<std::u32string> out;
  for (const std::u32string& t : terms)
    if (!t.empty()) out.push_back(t);
  return out;
}

}  // namespace

std::vector<std::string> find_boxes(const std::filesystem::path& img_path, const std::vector<std::u32string>& terms) {
  const std::vector<std::u32string> wanted = non_empty(terms);
  if (wanted.empty()) return {};
  setup_tesseract();
  const PixPtr pix = read_image(img_path);
  const long long W = pix_width(pix.get()), H = pix_height(pix.get());
  if (W <= 0 || H <= 0) return {};
  return boxes_of(run_passes(tesseract_runner(pix.get(), true)), W, H, wanted);
}

PageReading::PageReading(Pix* pix) {
  width_ = pix_width(pix);
  height_ = pix_height(pix);
  passes_ = run_passes(tesseract_runner(pix, true));
  std::vector<std::u32string> texts;
  for (const PassOutput& p : passes_) texts.push_back(from_utf8_lossy(p.text));
  text_ = merge_lines(texts);
}

std::vector<std::string> PageReading::boxes(const std::vector<std::u32string>& terms) const {
  const std::vector<std::u32string> wanted = non_empty(terms);
  if (wanted.empty() || width_ <= 0 || height_ <= 0) return {};
  return boxes_of(passes_, width_, height_, wanted);
}

}  // namespace deid
