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
// size) sorted along it, rows from the top; a row is cut into segments where the gap
// between two glyphs is wider than three times their size (another column, another cell).
std::vector<std::vector<std::size_t>> row_segments(const std::vector<SearchGlyph>& glyphs) {
  std::vector<std::size_t> idx;
  for (std::size_t i = 0; i < glyphs.size(); ++i)
    if (glyphs[i].horizontal) idx.push_back(i);
  std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) { return glyphs[a].origin.y < glyphs[b].origin.y; });
  std::vector<std::vector<std::size_t>> out;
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
    for (std::size_t k = start; k < end; ++k) {
      const bool gap = k > start && glyphs[idx[k]].box.x0 - glyphs[idx[k - 1]].box.x1 >
                                        3 * std::max(glyphs[idx[k]].size, glyphs[idx[k - 1]].size);
      if (k == start || gap) out.emplace_back();
      out.back().push_back(idx[k]);
    }
    start = end;
  }
  return out;
}

// The segments of `segments` read down the page in columns: each chain is a segment and
// the ones that continue it, a segment on the next line below (at most twice the size
// lower) whose left edge stands within the size of its own. Two columns of a page or the
// cells of one table column read as the text runs in them, so an item wrapped at the edge
// of a column or a cell reads whole. Chains in the order of their first segments.
std::vector<std::vector<std::size_t>> column_chains(const std::vector<SearchGlyph>& glyphs,
                                                    const std::vector<std::vector<std::size_t>>& segments) {
  const std::size_t n = segments.size();
  const auto size_of = [&](std::size_t s) { return glyphs[segments[s].front()].size; };
  const auto y_of = [&](std::size_t s) { return glyphs[segments[s].front()].origin.y; };
  const auto x_of = [&](std::size_t s) { return glyphs[segments[s].front()].box.x0; };
  std::vector<std::size_t> next(n, n);
  std::vector<char> continues(n, 0);
  for (std::size_t s = 0; s < n; ++s) {
    const float size = size_of(s);
    for (std::size_t t = s + 1; t < n; ++t) {  // segments are in row order: lower ones follow
      const float dy = y_of(t) - y_of(s);
      if (dy > 2 * std::max(size, size_of(t))) break;
      if (dy <= 0.25f * std::max(size, size_of(t)) || continues[t]) continue;
      if (std::fabs(x_of(t) - x_of(s)) <= std::max(size, size_of(t))) {
        next[s] = t;
        continues[t] = 1;
        break;
      }
    }
  }
  std::vector<std::vector<std::size_t>> chains;
  for (std::size_t s = 0; s < n; ++s) {
    if (continues[s]) continue;
    chains.emplace_back();
    for (std::size_t t = s; t < n; t = next[t]) chains.back().push_back(t);
  }
  return chains;
}

bool ascii_alnum(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// A target as the search compares it: its compact spelling, and where a blank stood
// between two of its characters.
struct Key {
  std::u32string text;
  std::vector<char> blank_before;  // per character of `text`
};

Key key_of(std::u32string_view target) {
  Key key;
  bool blank = false;
  for (char32_t ch : target) {
    const std::size_t added = append_compact(ch, key.text);
    if (added == 0) {
      blank = blank || is_space(ch) || ch == U'\n' || ch == U'\r';
      continue;
    }
    key.blank_before.push_back(blank && key.text.size() > added);
    key.blank_before.insert(key.blank_before.end(), added - 1, 0);
    blank = false;
  }
  return key;
}

// Per position k of `order`: the glyph starts a new word on its line, that is, it and the
// glyph before it are ASCII letters or digits on one baseline with a gap wider than 0.15
// of their size between them. Between one-character words standing side by side
// (letter-spaced or tracked text, an ID in form boxes) the gaps are not word starts: a
// name set with wide tracking is still found.
std::vector<char> word_starts(const std::vector<SearchGlyph>& glyphs, const std::vector<std::size_t>& order) {
  const std::size_t n = order.size();
  std::vector<char> start(n, 0), same_line(n, 0), apart(n, 1);  // apart: a line start or a gap before it
  for (std::size_t k = 1; k < n; ++k) {
    const SearchGlyph &a = glyphs[order[k - 1]], &b = glyphs[order[k]];
    const float size = std::max(a.size, b.size);
    same_line[k] = a.horizontal && b.horizontal && std::fabs(a.origin.y - b.origin.y) <= 0.25f * size &&
                   b.box.x0 >= a.box.x0;
    const bool gap = b.box.x0 - a.box.x1 > 0.15f * size;
    apart[k] = !same_line[k] || gap;
    start[k] = same_line[k] && gap && ascii_alnum(spelled_out(a.c).back()) && ascii_alnum(spelled_out(b.c).front());
  }
  const auto single = [&](std::size_t k) { return apart[k] && (k + 1 == n || apart[k + 1]); };
  for (std::size_t k = 0; k < n;) {
    std::size_t end = k;
    while (end < n && single(end) && (end == k || same_line[end])) ++end;
    if (end - k >= 2)
      for (std::size_t j = k + 1; j < end; ++j) start[j] = 0;
    k = std::max(end, k + 1);
  }
  return start;
}

// The places of every target in the glyphs `order`, read as one compact text (so the end
// of one line runs into the start of the next); `cut[k]`: no place runs from order[k-1]
// into order[k]. A place may span the start of a word on a line only where its target
// has a blank: "the" is not found in "with element".
void find_in(const std::vector<SearchGlyph>& glyphs, const std::vector<std::size_t>& order, const std::vector<char>& cut,
             const std::vector<Key>& keys, std::set<std::vector<std::size_t>>& places) {
  const std::vector<char> starts = word_starts(glyphs, order);
  std::u32string text;
  std::vector<std::size_t> owner;  // per character of `text`: its position in `order`
  std::vector<char> word_start;    // per character of `text`: a word starts with it
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t added = append_compact(glyphs[order[k]].c, text);
    owner.insert(owner.end(), added, k);
    if (added == 0) continue;
    word_start.push_back(starts[k]);
    word_start.insert(word_start.end(), added - 1, 0);
  }
  for (const Key& key : keys) {
    for (std::size_t at = text.find(key.text); at != std::u32string::npos; at = text.find(key.text, at + 1)) {
      bool fits = true;
      for (std::size_t j = 1; j < key.text.size() && fits; ++j) fits = !word_start[at + j] || key.blank_before[j];
      const std::size_t first = owner[at], last = owner[at + key.text.size() - 1];
      for (std::size_t k = first + 1; k <= last && fits; ++k) fits = !cut[k];
      if (!fits) continue;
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
  std::vector<Key> keys;
  for (const std::u32string& t : targets) {
    Key k = key_of(t);
    if (!k.text.empty()) keys.push_back(std::move(k));
  }
  std::set<std::vector<std::size_t>> places;
  if (keys.empty() || glyphs.empty()) return {};

  std::vector<std::size_t> extracted(glyphs.size());
  for (std::size_t i = 0; i < glyphs.size(); ++i) extracted[i] = i;
  find_in(glyphs, extracted, std::vector<char>(glyphs.size(), 0), keys, places);

  // Rows along the page, no place running from one segment of a row into the next.
  const std::vector<std::vector<std::size_t>> segments = row_segments(glyphs);
  std::vector<std::size_t> rows;
  std::vector<char> cut;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    for (std::size_t k = 0; k < segments[s].size(); ++k) {
      const bool same_row = s > 0 && k == 0 &&
                            std::fabs(glyphs[segments[s][0]].origin.y - glyphs[segments[s - 1][0]].origin.y) <=
                                0.25f * std::max(glyphs[segments[s][0]].size, glyphs[segments[s - 1][0]].size);
      rows.push_back(segments[s][k]);
      cut.push_back(same_row);
    }
  }
  find_in(glyphs, rows, cut, keys, places);
  // Columns down the page, no place running from one chain into the next.
  std::vector<std::size_t> columns;
  std::vector<char> column_cut;
  for (const std::vector<std::size_t>& chain : column_chains(glyphs, segments)) {
    if (chain.size() < 2) continue;  // a segment alone was read in the rows
    for (std::size_t s = 0; s < chain.size(); ++s)
      for (std::size_t k = 0; k < segments[chain[s]].size(); ++k) {
        columns.push_back(segments[chain[s]][k]);
        column_cut.push_back(s == 0 && k == 0);
      }
  }
  if (!columns.empty()) find_in(glyphs, columns, column_cut, keys, places);
  return {places.begin(), places.end()};
}

namespace {

// A segment's text: a blank where two glyphs stand more than 0.3 of their size apart, or
// two ASCII letters or digits more than 0.15 (a blank of a Latin font: "694 evenings" is
// not the code 694evenings), except inside a run of at least four single characters
// standing apart (letter-spaced text, an ID in form boxes), which is written as one word.
std::u32string segment_text(const std::vector<SearchGlyph>& glyphs, const std::vector<std::size_t>& segment) {
  std::vector<std::u32string> words;
  for (std::size_t k = 0; k < segment.size(); ++k) {
    const SearchGlyph& b = glyphs[segment[k]];
    if (k > 0) {
      const SearchGlyph& a = glyphs[segment[k - 1]];
      const bool ascii = ascii_alnum(spelled_out(a.c).back()) && ascii_alnum(spelled_out(b.c).front());
      if (b.box.x0 - a.box.x1 > (ascii ? 0.15f : 0.3f) * std::max(a.size, b.size)) words.emplace_back();
    }
    if (words.empty()) words.emplace_back();
    words.back() += b.c;
  }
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
  return line;
}

}  // namespace

std::vector<std::u32string> row_texts(const std::vector<SearchGlyph>& glyphs) {
  std::vector<std::u32string> out;
  for (const std::vector<std::size_t>& segment : row_segments(glyphs))
    if (std::u32string line = segment_text(glyphs, segment); !line.empty()) out.push_back(std::move(line));
  return out;
}

std::vector<std::vector<std::u32string>> column_texts(const std::vector<SearchGlyph>& glyphs) {
  const std::vector<std::vector<std::size_t>> segments = row_segments(glyphs);
  std::vector<std::vector<std::u32string>> out;
  for (const std::vector<std::size_t>& chain : column_chains(glyphs, segments)) {
    if (chain.size() < 2) continue;
    out.emplace_back();
    for (std::size_t s : chain) out.back().push_back(segment_text(glyphs, segments[s]));
  }
  return out;
}

namespace {

// Two pieces of a row stand in two cells of a table when the gap between them is wider than
// this share of their size: a blank between words (a quarter of it) and a digit group's
// blank stay inside a cell; two cells' padding alone is about half of it.
constexpr float CELL_GAP = 0.45f;
// A row continues the table of the row above when its baseline is at most this many times
// its size lower (a cell wrapped over two lines, rows of a spacious table).
constexpr float ROW_STEP = 3.0f;

// A piece of a row: the glyphs of one cell, left to right, and where they stand across.
struct Piece {
  std::vector<std::size_t> glyphs;
  float x0, x1;
};
struct TableRow {
  std::vector<Piece> pieces;
  float y, size;
};

// The horizontal glyphs in rows from the top, each row cut into pieces at cell gaps.
std::vector<TableRow> table_rows(const std::vector<SearchGlyph>& glyphs) {
  std::vector<TableRow> out;
  for (const std::vector<std::size_t>& segment : row_segments(glyphs)) {
    const SearchGlyph& first = glyphs[segment.front()];
    if (out.empty() || std::fabs(first.origin.y - out.back().y) > 0.25f * std::max(first.size, out.back().size))
      out.push_back({{}, first.origin.y, first.size});
    TableRow& row = out.back();
    for (std::size_t k = 0; k < segment.size(); ++k) {
      const SearchGlyph& g = glyphs[segment[k]];
      const bool cut = k == 0 || g.box.x0 - glyphs[segment[k - 1]].box.x1 > CELL_GAP * std::max(g.size, glyphs[segment[k - 1]].size);
      if (cut) row.pieces.push_back({{}, g.box.x0, g.box.x1});
      row.pieces.back().glyphs.push_back(segment[k]);
      row.pieces.back().x1 = std::max(row.pieces.back().x1, g.box.x1);
      row.size = std::max(row.size, g.size);
    }
  }
  return out;
}

bool has_digit(const std::vector<SearchGlyph>& glyphs, const Piece& p) {
  return std::any_of(p.glyphs.begin(), p.glyphs.end(), [&](std::size_t i) {
    const char32_t f = fold_char(glyphs[i].c);
    return f >= U'0' && f <= U'9';
  });
}

}  // namespace

std::vector<std::u32string> table_texts(const std::vector<SearchGlyph>& glyphs) {
  const std::vector<TableRow> rows = table_rows(glyphs);
  std::vector<std::u32string> out;
  std::vector<float> starts;  // the columns of the current table: its header's pieces' left edges
  std::vector<std::u32string> block;
  const auto flush = [&] {
    if (block.size() >= 2) out.insert(out.end(), block.begin(), block.end());
    block.clear();
    starts.clear();
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const TableRow& row = rows[r];
    if (!starts.empty() && row.y - rows[r - 1].y > ROW_STEP * std::max(row.size, rows[r - 1].size)) flush();
    // A header: two cells or more, no digit in any (labels); it sets the columns below it.
    const bool header = row.pieces.size() >= 2 && std::none_of(row.pieces.begin(), row.pieces.end(), [&](const Piece& p) {
                          return has_digit(glyphs, p);
                        });
    if (header) {
      flush();
      for (const Piece& p : row.pieces) starts.push_back(p.x0 - CELL_GAP * row.size);
    }
    if (starts.empty()) continue;
    // Each piece goes to the column it overlaps most (a number set flush right in its cell
    // starts left of its header); a piece across several columns is running text: the table ended.
    std::vector<std::u32string> cells(starts.size());
    bool across = false;
    for (const Piece& p : row.pieces) {
      std::size_t best = 0;
      float most = -1;
      int touched = 0;
      for (std::size_t c = 0; c < starts.size(); ++c) {
        const float right = c + 1 < starts.size() ? starts[c + 1] : std::max(p.x1, starts[c]) + 1;
        const float overlap = std::min(p.x1, right) - std::max(p.x0, starts[c]);
        if (overlap > 0.5f * row.size) ++touched;
        if (overlap > most) most = overlap, best = c;
      }
      if (touched > 1 && row.pieces.size() == 1) across = true;
      std::u32string& cell = cells[best];
      if (!cell.empty()) cell += U' ';
      cell += segment_text(glyphs, p.glyphs);
    }
    if (across) {
      flush();
      continue;
    }
    std::u32string line;
    for (std::size_t c = 0; c < cells.size(); ++c) line.append(c ? U"\t" : U"").append(cells[c]);
    block.push_back(std::move(line));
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
