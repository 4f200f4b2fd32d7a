// The search of a PDF page's text for the targets of the plan. MuPDF's own search reads
// the text as extracted, letter for letter: it misses a name wrapped across two lines, an
// ID spread over form boxes (one text object per character), glyphs drawn right to left,
// and characters a font maps to a compatibility form (Kangxi radicals). This search reads
// the glyphs twice, in the extracted order and in rows along the page, through one
// compact, folded spelling with a map back to the glyphs.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/normal_text.h"
#include "formats/pdf_pages.h"

namespace deid::pdf::detail {

namespace {

// The characters a ligature stands for, or the character itself.
std::u32string_view spelled_out(const char32_t& ch) {
  switch (ch) {
    case U'\uFB00': return U"ff";
    case U'\uFB01': return U"fi";
    case U'\uFB02': return U"fl";
    case U'\uFB03': return U"ffi";
    case U'\uFB04': return U"ffl";
    case U'\uFB05':
    case U'\uFB06': return U"st";
    default: return {&ch, 1};
  }
}

// Appends the compact spelling of `ch` to `out` (nothing for blanks, line ends and the
// characters the normalised view leaves out); returns the number of characters added.
std::size_t append_compact(char32_t ch, std::u32string& out) {
  std::size_t added = 0;
  for (char32_t part : spelled_out(ch)) {
    if (is_space(part) || part == U'\n' || part == U'\r') continue;
    char32_t f = fold_char(part);
    if (f == 0 || is_space(f)) continue;
    if (f >= U'A' && f <= U'Z') f = f - U'A' + U'a';
    out += f;
    ++added;
  }
  return added;
}

std::u32string compact(std::u32string_view s) {
  std::u32string out;
  for (char32_t ch : s) append_compact(ch, out);
  return out;
}

// The glyphs read in rows: horizontal glyphs on one baseline (within a quarter of their
// size) sorted along it, rows from the top; a row is cut where the gap between two
// glyphs is wider than three times their size (another column).
std::vector<std::size_t> row_order(const std::vector<SearchGlyph>& glyphs) {
  std::vector<std::size_t> idx;
  for (std::size_t i = 0; i < glyphs.size(); ++i)
    if (glyphs[i].horizontal) idx.push_back(i);
  std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return glyphs[a].origin.y < glyphs[b].origin.y; });
  std::vector<std::size_t> out;
  out.reserve(idx.size());
  for (std::size_t start = 0; start < idx.size();) {
    std::size_t end = start + 1;
    const float y = glyphs[idx[start]].origin.y;
    while (end < idx.size()) {
      const SearchGlyph& g = glyphs[idx[end]];
      if (std::fabs(g.origin.y - y) > 0.25f * std::max(g.size, glyphs[idx[start]].size)) break;
      ++end;
    }
    std::stable_sort(idx.begin() + static_cast<std::ptrdiff_t>(start), idx.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](std::size_t a, std::size_t b) { return glyphs[a].origin.x < glyphs[b].origin.x; });
    out.insert(out.end(), idx.begin() + static_cast<std::ptrdiff_t>(start), idx.begin() + static_cast<std::ptrdiff_t>(end));
    start = end;
  }
  return out;
}

// The places of every target in the glyphs `order`, read as one compact text (so the end
// of one line runs into the start of the next); `cut[k]`: no place runs from order[k-1]
// into order[k].
void find_in(const std::vector<SearchGlyph>& glyphs, const std::vector<std::size_t>& order, const std::vector<char>& cut,
             const std::vector<std::u32string>& keys, std::set<std::vector<std::size_t>>& places) {
  std::u32string text;
  std::vector<std::size_t> owner;  // per character of `text`: its position in `order`
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t added = append_compact(glyphs[order[k]].c, text);
    owner.insert(owner.end(), added, k);
  }
  for (const std::u32string& key : keys) {
    for (std::size_t at = text.find(key); at != std::u32string::npos; at = text.find(key, at + 1)) {
      const std::size_t first = owner[at], last = owner[at + key.size() - 1];
      bool broken = false;
      for (std::size_t k = first + 1; k <= last && !broken; ++k) broken = cut[k];
      if (broken) continue;
      std::vector<std::size_t> place;
      for (std::size_t k = first; k <= last; ++k) place.push_back(order[k]);
      std::sort(place.begin(), place.end());
      place.erase(std::unique(place.begin(), place.end()), place.end());
      places.insert(std::move(place));
    }
  }
}

}  // namespace

std::vector<std::vector<std::size_t>> find_targets(const std::vector<SearchGlyph>& glyphs,
                                                   const std::set<std::u32string>& targets) {
  std::vector<std::u32string> keys;
  for (const std::u32string& t : targets) {
    std::u32string k = compact(t);
    if (!k.empty()) keys.push_back(std::move(k));
  }
  std::set<std::vector<std::size_t>> places;
  if (keys.empty() || glyphs.empty()) return {};

  std::vector<std::size_t> extracted(glyphs.size());
  for (std::size_t i = 0; i < glyphs.size(); ++i) extracted[i] = i;
  find_in(glyphs, extracted, std::vector<char>(glyphs.size(), 0), keys, places);

  const std::vector<std::size_t> rows = row_order(glyphs);
  std::vector<char> cut(rows.size(), 0);
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const SearchGlyph &a = glyphs[rows[k - 1]], &b = glyphs[rows[k]];
    const bool same_row = std::fabs(a.origin.y - b.origin.y) <= 0.25f * std::max(a.size, b.size);
    cut[k] = same_row && b.box.x0 - a.box.x1 > 3 * std::max(a.size, b.size);
  }
  find_in(glyphs, rows, cut, keys, places);
  return {places.begin(), places.end()};
}

std::vector<std::u32string> row_texts(const std::vector<SearchGlyph>& glyphs) {
  const std::vector<std::size_t> rows = row_order(glyphs);
  std::vector<std::u32string> out;
  std::vector<std::u32string> words;
  const auto flush = [&] {
    std::u32string line;
    for (std::size_t w = 0; w < words.size();) {
      std::size_t run = w;
      while (run < words.size() && words[run].size() == 1) ++run;
      if (!line.empty()) line += U' ';
      if (run - w >= 4) {
        for (std::size_t k = w; k < run; ++k) line += words[k];
        w = run;
      } else {
        line += words[w++];
      }
    }
    if (!line.empty()) out.push_back(std::move(line));
    words.clear();
  };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const SearchGlyph& b = glyphs[rows[k]];
    if (k > 0) {
      const SearchGlyph& a = glyphs[rows[k - 1]];
      const float size = std::max(a.size, b.size);
      const bool same_row = std::fabs(a.origin.y - b.origin.y) <= 0.25f * size;
      if (!same_row || b.box.x0 - a.box.x1 > 3 * size) flush();
      else if (b.box.x0 - a.box.x1 > 0.3f * size) words.emplace_back();
    }
    if (words.empty()) words.emplace_back();
    words.back() += b.c;
  }
  flush();
  return out;
}

bool holds_target(std::u32string_view text, const std::set<std::u32string>& targets) {
  const std::u32string t = compact(text);
  for (const std::u32string& target : targets) {
    const std::u32string k = compact(target);
    if (!k.empty() && t.find(k) != std::u32string::npos) return true;
  }
  return false;
}

}  // namespace deid::pdf::detail
