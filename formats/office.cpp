// The run rule, DrawingML text and the places around an Office package's content.
#include "formats/office.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <set>

#include "base/error.h"
#include "base/files.h"
#include "base/temp_folder.h"
#include "base/text.h"
#include "formats/embedded_pictures.h"

namespace deid {

namespace detail {

namespace {

// A shortest alignment in linear space (Myers' middle snake, divided and conquered).
// Appends the matched pairs (old index, new index) in order. `budget` bounds the work;
// when it runs out the alignment stops being found and `ok` turns false.
struct Aligner {
  // The old and new texts; indices in matches refer to them.
  std::u32string_view a, b;
  // Matched pairs, increasing in both indices; used only when ok stays true.
  std::vector<std::pair<std::size_t, std::size_t>> matches;
  // Spent at one unit per diagonal step plus one per matched character followed.
  long budget;
  bool ok = true;
  // Furthest x reached on each diagonal k, forward and backward, stored at index off + k.
  std::vector<long> vf, vb;

  // A common run from (x, y) to (u, v) in absolute indices, found after d differences.
  struct Snake {
    long x, y, u, v, d;
  };

  // The middle snake of a[a0, a1) and b[b0, b1), both non-empty.
  Snake middle(long a0, long a1, long b0, long b1) {
    // max bounds the rounds at about half of n + m; delta is the diagonal where forward and
    // backward paths meet. Example: n = 3 and m = 2 give delta = 1 (odd) and max = 4.
    const long n = a1 - a0, m = b1 - b0, delta = n - m, max = (n + m + 1) / 2 + 1;
    const bool odd = (delta & 1) != 0;
    // 2 * max + 3 slots with off = max + 1 keep off + k − 1 and off + k + 1 in range for every k
    // in [−max, max].
    vf.assign(static_cast<std::size_t>(2 * max + 3), 0);
    vb.assign(static_cast<std::size_t>(2 * max + 3), 0);
    const long off = max + 1;
    for (long d = 0; d <= max; ++d) {
      for (long k = -d; k <= d; k += 2) {
        // Step down from diagonal k + 1 at the lower edge or when that diagonal reached further;
        // otherwise step right from k − 1.
        long x = (k == -d || (k != d && vf[off + k - 1] < vf[off + k + 1])) ? vf[off + k + 1] : vf[off + k - 1] + 1;
        long y = x - k;
        const long x0 = x, y0 = y;
        while (x < n && y < m && a[a0 + x] == b[b0 + y]) ++x, ++y;
        budget -= x - x0 + 1;
        vf[off + k] = x;
        const long kb = delta - k;
        // With an odd delta the paths can meet only in the forward pass: backward diagonal kb =
        // delta − k must have been reached in round d − 1, and x values summing to at least n mean
        // the paths overlap.
        if (odd && kb >= -(d - 1) && kb <= d - 1 && vf[off + k] + vb[off + kb] >= n)
          return {a0 + x0, b0 + y0, a0 + x, b0 + y, 2 * d - 1};
      }
      for (long k = -d; k <= d; k += 2) {
        // The same step on the reversed ranges: x counts characters taken from the ends.
        long x = (k == -d || (k != d && vb[off + k - 1] < vb[off + k + 1])) ? vb[off + k + 1] : vb[off + k - 1] + 1;
        long y = x - k;
        const long x0 = x, y0 = y;
        while (x < n && y < m && a[a1 - 1 - x] == b[b1 - 1 - y]) ++x, ++y;
        budget -= x - x0 + 1;
        vb[off + k] = x;
        const long kf = delta - k;
        // With an even delta the meeting is tested in the backward pass of the same round.
        if (!odd && kf >= -d && kf <= d && vb[off + k] + vf[off + kf] >= n)
          return {a1 - x, b1 - y, a1 - x0, b1 - y0, 2 * d};
      }
      // Tested once per round, so the last round may overspend the budget.
      if (budget < 0) break;
    }
    // No meeting within budget; the returned empty snake goes unused because ok is false.
    ok = false;
    return {a0, b0, a0, b0, 0};
  }

  void align(long a0, long a1, long b0, long b1) {
    while (a0 < a1 && b0 < b1 && a[a0] == b[b0]) matches.emplace_back(a0++, b0++);
    long s = 0;
    while (a1 - s > a0 && b1 - s > b0 && a[a1 - 1 - s] == b[b1 - 1 - s]) ++s;
    // When either middle range is empty, all that is left is a plain insertion or deletion with no
    // matches.
    if (a0 < a1 - s && b0 < b1 - s && ok) {
      const Snake sn = middle(a0, a1 - s, b0, b1 - s);
      if (!ok) return;
      // Left half, snake, then right half keeps the matches increasing.
      align(a0, sn.x, b0, sn.y);
      if (!ok) return;
      for (long x = sn.x, y = sn.y; x < sn.u; ++x, ++y) matches.emplace_back(x, y);
      align(sn.u, a1 - s, sn.v, b1 - s);
      if (!ok) return;
    }
    // Example: "xab" against "yab": no prefix, s = 2, the middle "x"/"y" yields no match, then
    // (1,1) and (2,2) are appended.
    for (long k = s; k > 0; --k) matches.emplace_back(a1 - k, b1 - k);
  }
};

}  // namespace

std::vector<Edit> text_edits(std::u32string_view before, std::u32string_view after) {
  // A budget of 50,000,000 steps; past it the texts are handled as one edit.
  Aligner al{before, after, {}, 50'000'000, true, {}, {}};
  al.align(0, static_cast<long>(before.size()), 0, static_cast<long>(after.size()));
  std::vector<Edit> edits;
  if (!al.ok) {
    // Too far apart to align: everything between the common ends is one edit.
    std::size_t pre = 0;
    while (pre < before.size() && pre < after.size() && before[pre] == after[pre]) ++pre;
    std::size_t suf = 0;
    // suf is bounded by what pre leaves, so the prefix and suffix never overlap.
    while (suf < before.size() - pre && suf < after.size() - pre &&
           before[before.size() - 1 - suf] == after[after.size() - 1 - suf])
      ++suf;
    // Example: "abcXYZdef" to "abc12def" gives pre = 3 and suf = 3, so old [3, 6) is replaced by
    // new [3, 5).
    edits.push_back({pre, before.size() - suf, pre, after.size() - suf});
    return edits;
  }
  // ix and iy: the first old and new positions after the last match.
  std::size_t ix = 0, iy = 0;
  const auto gap = [&](std::size_t to_x, std::size_t to_y) {
    // Each stretch between consecutive matches that is non-empty on either side becomes an edit
    // replacing old [ix, to_x) with new [iy, to_y). Example: "a1b" to "a*b" matches (0,0) and
    // (2,2), giving old [1,2) to new [1,2).
    if (to_x > ix || to_y > iy) edits.push_back({ix, to_x, iy, to_y});
  };
  for (const auto& [mx, my] : al.matches) {
    gap(mx, my);
    ix = mx + 1;
    iy = my + 1;
  }
  // The tail after the last match, or everything when nothing matched.
  gap(before.size(), after.size());
  return edits;
}

}  // namespace detail

std::vector<std::u32string> spread_masked(const std::vector<TextPiece>& pieces, std::u32string_view masked) {
  // Fixed pieces start with their own text and never get more; editable pieces are rebuilt from
  // kept characters and replacements.
  std::vector<std::u32string> out(pieces.size());
  // start[i] is where piece i begins in the joined old text; the extra entry holds its length.
  std::vector<std::size_t> start(pieces.size() + 1, 0);
  std::u32string old;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    start[i] = old.size();
    old += pieces[i].text;
    if (pieces[i].fixed) out[i] = pieces[i].text;
  }
  start[pieces.size()] = old.size();
  const auto end_of = [&](std::size_t i) { return start[i] + pieces[i].text.size(); };
  const auto editable = [&](std::size_t i) { return !pieces[i].fixed; };

  // Where a replacement for old[from, to) goes: the first editable piece it covers; for
  // an insertion (or a stretch of fixed marks only), the editable piece it follows, else
  // the one it stands in, else the nearest before, else the nearest after.
  const auto target = [&](std::size_t from, std::size_t to) -> std::ptrdiff_t {
    // A replacement that overlaps editable text goes wholly into the first such piece; later
    // pieces it covers lose those characters.
    for (std::size_t i = 0; i < pieces.size(); ++i)
      if (editable(i) && start[i] < to && end_of(i) > from) return static_cast<std::ptrdiff_t>(i);
    std::ptrdiff_t before = -1;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (!editable(i)) continue;
      if (end_of(i) <= from && !pieces[i].text.empty()) before = static_cast<std::ptrdiff_t>(i);
      // Example: pieces "ab" (editable), "\n" (fixed), "cd" (editable). Replacing old [2, 3), the
      // break, or inserting at 2 overlaps no editable piece, so the text goes to "ab", the
      // non-empty editable piece ending at or before 2.
      if (start[i] <= from && from < end_of(i)) return static_cast<std::ptrdiff_t>(i);
    }
    if (before >= 0) return before;
    // Empty editable pieces count here when no non-empty one came before.
    for (std::size_t i = 0; i < pieces.size(); ++i)
      if (editable(i) && end_of(i) <= from) before = static_cast<std::ptrdiff_t>(i);
    if (before >= 0) return before;
    for (std::size_t i = 0; i < pieces.size(); ++i)
      if (editable(i)) return static_cast<std::ptrdiff_t>(i);
    // All pieces fixed: −1, and the replacement text is dropped.
    return -1;
  };

  std::size_t piece = 0;
  const auto keep = [&](std::size_t from, std::size_t to) {
    for (std::size_t p = from; p < to; ++p) {
      while (end_of(piece) <= p) ++piece;
      // Characters of fixed pieces are not copied again, since their text is already in out.
      if (editable(piece)) out[piece] += old[p];
    }
  };
  std::size_t pos = 0;
  // Unchanged text before each edit stays in its own piece, the replacement goes to its target,
  // and the old range is skipped.
  for (const detail::Edit& e : detail::text_edits(old, masked)) {
    keep(pos, e.old_begin);
    const std::ptrdiff_t t = target(e.old_begin, e.old_end);
    if (t >= 0) out[static_cast<std::size_t>(t)] += masked.substr(e.new_begin, e.new_end - e.new_begin);
    pos = e.old_end;
  }
  keep(pos, old.size());
  return out;
}

void set_element_text(pugi::xml_node element, std::u32string_view text) {
  element.text().set(to_utf8(text).c_str());
  // Text with a blank at either end gets xml:space="preserve", without which XML readers may drop
  // the blank; an existing xml:space attribute is left as it is.
  if (!text.empty() && (is_space(text.front()) || is_space(text.back())) && !element.attribute("xml:space"))
    element.append_attribute("xml:space") = "preserve";
}

bool mask_attribute(pugi::xml_attribute a, const Masker& masker) {
  // Returns whether the value changed, so callers rewrite a part only when something was masked;
  // invalid UTF-8 is read lossily.
  const std::u32string old = from_utf8_lossy(a.value());
  const std::u32string masked = masker.mask(old);
  if (masked == old) return false;
  a.set_value(to_utf8(masked).c_str());
  return true;
}

bool mask_element_text(pugi::xml_node element, const Masker& masker) {
  const std::u32string old = from_utf8_lossy(element.text().get());
  const std::u32string masked = masker.mask(old);
  if (masked == old) return false;
  set_element_text(element, masked);
  return true;
}

namespace {

// "w:author" gives "author"; "xmlns:w" gives "w", which is why callers test the full name for
// xmlns.
std::string_view local_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

void each_element(pugi::xml_node root, const std::function<void(pugi::xml_node)>& f) {
  // Walks without recursion, so deep nesting does not grow the call stack; root and all its
  // descendant elements reach f in document order, while other node kinds are only passed through.
  for (pugi::xml_node n = root; n;) {
    if (n.type() == pugi::node_element) f(n);
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
}

namespace {

// The text elements (a:t) and line breaks of a DrawingML paragraph, as pieces.
std::vector<std::pair<pugi::xml_node, TextPiece>> drawing_pieces(pugi::xml_node p, const std::string& a) {
  std::vector<std::pair<pugi::xml_node, TextPiece>> out;
  // a is the DrawingML prefix with its colon, such as "a:".
  const std::string r = a + "r", fld = a + "fld", br = a + "br", t = a + "t";
  for (pugi::xml_node c : p.children()) {
    // Text of runs and fields is editable; only direct children of the paragraph are looked at, so
    // property elements are skipped.
    if (r == c.name() || fld == c.name()) {
      for (pugi::xml_node te : c.children(t.c_str())) out.push_back({te, {from_utf8_lossy(te.text().get()), false}});
    } else if (br == c.name()) {
      // A break joins the paragraph text as a fixed "\n" that masking sees but never rewrites.
      out.push_back({c, {U"\n", true}});
    }
  }
  return out;
}

// Whether `v` (a c:v) holds chart text: a cached text value or a series name.
bool is_chart_text_value(pugi::xml_node v) {
  if (local_name(v.name()) != "v") return false;
  const std::string_view parent = local_name(v.parent().name());
  // Under tx the value is a series name; otherwise an ancestor holding cached or literal strings
  // makes it chart text, and any other v is not.
  if (parent == "tx") return true;
  for (pugi::xml_node up = v.parent(); up; up = up.parent()) {
    const std::string_view name = local_name(up.name());
    if (name == "strCache" || name == "multiLvlStrCache" || name == "strLit") return true;
  }
  return false;
}

}  // namespace

bool is_personal_attribute(pugi::xml_node element, pugi::xml_attribute a) {
  const std::string_view attr = local_name(a.name());
  // Namespace declarations are excluded before their local name could match.
  if (std::string_view(a.name()).starts_with("xmlns")) return false;
  for (std::string_view name : {"author", "initials", "tooltip", "descr", "title", "alt", "userId", "displayName",
                                "displayText", "instr", "tgtFrame"})
    if (attr == name) return true;
  // name is personal only on cmAuthor, author and person elements.
  if (attr == "name") {
    const std::string_view el = local_name(element.name());
    return el == "cmAuthor" || el == "author" || el == "person";
  }
  return false;
}

bool is_person_field(pugi::xml_node element, pugi::xml_attribute a) {
  if (std::string_view(a.name()).starts_with("xmlns")) return false;
  const std::string_view attr = local_name(a.name()), el = local_name(element.name());
  // These attributes are masked as a person's name through masker.person, not searched as general
  // text; userName counts here though is_personal_attribute does not list it.
  if (attr == "author" || attr == "initials" || attr == "userName") return true;
  if (attr == "name") return el == "cmAuthor" || el == "author";
  if (attr == "displayName") return el == "person";
  return false;
}

bool mask_field(pugi::xml_node element, pugi::xml_attribute a, const Masker& masker) {
  // Every other attribute goes through masker.mask.
  if (!is_person_field(element, a)) return mask_attribute(a, masker);
  const std::u32string old = from_utf8_lossy(a.value());
  const std::u32string masked = masker.person(old);
  if (masked == old) return false;
  a.set_value(to_utf8(masked).c_str());
  return true;
}

namespace {

bool is_guid(std::string_view v) {
  // Needs both braces and at least one character between them: "{-}" passes, "{}" does not.
  if (v.size() < 3 || v.front() != '{' || v.back() != '}') return false;
  return std::all_of(v.begin() + 1, v.end() - 1, [](char c) { return c == '-' || std::isxdigit(static_cast<unsigned char>(c)); });
}

bool has_non_ascii(std::string_view v) {
  // sweep_text collects only values with a byte of 0x80 or more, so pure ASCII values are not
  // gathered there.
  return std::any_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// Elements whose text is only a person: the author and last editor of a document, its
// manager, the authors of a workbook's comments.
bool is_person_element(pugi::xml_node e) {
  const std::string_view el = local_name(e.name());
  // In properties parts and in swept parts without handled_persons, the text of these elements
  // goes through masker.person.
  return el == "creator" || el == "lastModifiedBy" || el == "author" || el == "Manager";
}

bool handled(const SweepRule& rule, pugi::xml_node e) {
  // handled_text holds qualified names ("w:t") or a colon plus a local name (":t") that matches
  // under any prefix.
  if (rule.handled_text.empty()) return false;
  return rule.handled_text.contains(e.name()) || rule.handled_text.contains(":" + std::string(local_name(e.name())));
}

}  // namespace

bool is_structural_attribute(pugi::xml_node element, pugi::xml_attribute a) {
  const std::string_view full = a.name(), attr = local_name(full), el = local_name(element.name());
  // Namespace declarations and the xml:space and xml:lang attributes.
  if (full.starts_with("xmlns") || full == "xml:space" || full == "xml:lang") return true;
  for (std::string_view name : {"Ignorable", "ProcessContent", "MustUnderstand", "PreserveElements", "PreserveAttributes",
                                "Requires", "uri", "paraId", "textId", "durableId", "typeface", "panose", "style"})
    if (attr == name) return true;
  // Every rsid attribute, such as rsidR or rsidRPr.
  if (attr.starts_with("rsid")) return true;
  // Font names: of a run (w:rFonts), of the font table (w:font), of a cell's font (name, rFont).
  if (el == "rFonts" || el == "rFont" || el == "altName" || (el == "font" && attr == "name") ||
      (el == "name" && local_name(element.parent().name()) == "font"))
    return true;
  // Sheet names and defined names are left alone.
  if ((el == "sheet" || el == "definedName") && attr == "name") return true;
  if (el == "table" && (attr == "name" || attr == "displayName")) return true;  // formulas refer to a table by name
  // Any other attribute whose value is a braced GUID also counts as structural.
  return is_guid(a.value());
}

void sweep_text(pugi::xml_node root, const SweepRule& rule, TextSink& sink) {
  // Collects non-ASCII attribute values that are not structural, non-ASCII text of elements the
  // rule does not leave to the handler, and non-ASCII comments in any element.
  each_element(root, [&](pugi::xml_node e) {
    for (pugi::xml_attribute a : e.attributes())
      if (has_non_ascii(a.value()) && !is_structural_attribute(e, a)) sink.add(from_utf8_lossy(a.value()));
    const bool own = handled(rule, e);
    for (pugi::xml_node c : e.children()) {
      const bool text = c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata;
      if ((text && !own) || c.type() == pugi::node_comment)
        if (has_non_ascii(c.value())) sink.add(from_utf8_lossy(c.value()));
    }
  });
}

bool sweep_mask(pugi::xml_node root, const SweepRule& rule, const Masker& masker) {
  bool changed = false;
  const auto mask_node = [&](pugi::xml_node c, bool person) {
    const std::u32string old = from_utf8_lossy(c.value());
    const std::u32string masked = person ? masker.person(old) : masker.mask(old);
    if (masked == old) return;
    c.set_value(to_utf8(masked).c_str());
    changed = true;
  };
  // XML comments in the part itself (before and after the root element) too.
  for (pugi::xml_node c : root.parent().children())
    if (c.type() == pugi::node_comment && masker.may_change(c.value())) mask_node(c, false);
  each_element(root, [&](pugi::xml_node e) {
    for (pugi::xml_attribute a : e.attributes()) {
      if (is_structural_attribute(e, a)) continue;
      // Person fields are left to the handler when rule.handled_persons is set; other attributes
      // are masked only when may_change says the value might change.
      if (is_person_field(e, a)) {
        if (!rule.handled_persons) changed |= mask_field(e, a, masker);
      } else if (masker.may_change(a.value())) {
        changed |= mask_attribute(a, masker);
      }
    }
    const bool own = handled(rule, e);
    // With handled_persons set, person elements are masked as plain text.
    const bool person = !rule.handled_persons && is_person_element(e);
    for (pugi::xml_node c : e.children()) {
      if (c.type() == pugi::node_comment) {
        if (masker.may_change(c.value())) mask_node(c, false);
      } else if ((c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) && !own) {
        // Person text always goes through masker.person, without the may_change test.
        if (person) mask_node(c, true);
        else if (masker.may_change(c.value())) mask_node(c, false);
      }
    }
  });
  return changed;
}

bool is_object_name(pugi::xml_node element, pugi::xml_attribute a) {
  // Only mask_drawing uses this; drawing_text does not read these names.
  if (local_name(a.name()) != "name") return false;
  const std::string_view el = local_name(element.name());
  return el == "docPr" || el == "cNvPr";
}

std::string drawing_prefix(const pugi::xml_document& doc) {
  // Both the transitional and the strict DrawingML namespace URIs are looked up.
  return prefix_for(doc, {"http://schemas.openxmlformats.org/drawingml/2006/main", "http://purl.oclc.org/ooxml/drawingml/main"},
                    "a:");
}

void drawing_text(pugi::xml_node root, const std::string& a, TextSink& sink) {
  const std::string p = a + "p";
  each_element(root, [&](pugi::xml_node e) {
    // Each paragraph gives one sink entry, its pieces joined with "\n" for breaks; empty
    // paragraphs give none.
    if (p == e.name()) {
      std::u32string text;
      for (const auto& piece : drawing_pieces(e, a)) text += piece.second.text;
      if (!text.empty()) sink.add(text);
    } else if (is_chart_text_value(e)) {
      // Chart text values and personal attributes are read from every element.
      sink.add(from_utf8_lossy(e.text().get()));
    }
    for (pugi::xml_attribute at : e.attributes())
      if (is_personal_attribute(e, at)) sink.add(from_utf8_lossy(at.value()));
  });
}

bool mask_drawing(pugi::xml_node root, const std::string& a, const Masker& masker) {
  const std::string p = a + "p";
  bool changed = false;
  // The paragraphs are masked together, in document order, so that a number wrapped from
  // one paragraph into the next is masked in both.
  std::vector<std::vector<std::pair<pugi::xml_node, TextPiece>>> paragraphs;
  std::vector<std::u32string> texts;
  each_element(root, [&](pugi::xml_node e) {
    if (p != e.name()) return;
    paragraphs.push_back(drawing_pieces(e, a));
    std::u32string& old = texts.emplace_back();
    for (const auto& piece : paragraphs.back()) old += piece.second.text;
  });
  // masked[k] is the result for texts[k].
  const std::vector<std::u32string> masked = masker.mask_paragraphs(texts);
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    // Unchanged paragraphs keep their XML as is.
    if (masked[k] == texts[k]) continue;
    const auto& pieces = paragraphs[k];
    std::vector<TextPiece> parts;
    for (const auto& piece : pieces) parts.push_back(piece.second);
    const std::vector<std::u32string> now = spread_masked(parts, masked[k]);
    for (std::size_t i = 0; i < pieces.size(); ++i)
      if (!parts[i].fixed && now[i] != parts[i].text) set_element_text(pieces[i].first, now[i]);
    changed = true;
  }
  each_element(root, [&](pugi::xml_node e) {
    // The second pass masks chart values and attributes, object names among them; person fields go
    // through masker.person via mask_field.
    if (p != e.name() && is_chart_text_value(e)) changed |= mask_element_text(e, masker);
    for (pugi::xml_attribute at : e.attributes())
      if (is_personal_attribute(e, at) || is_object_name(e, at)) changed |= mask_field(e, at, masker);
  });
  return changed;
}

// --- the places around the content --------------------------------------------------------

struct PackageExtras::Part {
  // properties parts have their text nodes and custom property names masked; links parts have the
  // Target of each external relationship masked.
  enum class Kind { properties, links } kind;
  std::string name;
  // Parsed once in the constructor and edited in place by mask.
  std::unique_ptr<pugi::xml_document> xml;
};

namespace {

// The relationships file of a part ("word/document.xml" -> "word/_rels/document.xml.rels").
std::string rels_file(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  const std::string folder = slash == std::string_view::npos ? "" : std::string(part.substr(0, slash + 1));
  // Example: "a.xml", with no folder, gives "_rels/a.xml.rels".
  return folder + "_rels/" + std::string(part.substr(folder.size())) + ".rels";
}

// A relationship that points outside the package: a hyperlink, a linked picture or
// file, the template, an external workbook. Its target is a path or an address.
bool is_external_link(pugi::xml_node rel) {
  return std::string_view(rel.attribute("TargetMode").value()) == "External";
}

std::string lowered(std::string_view s) {
  std::string out(s);
  // Lowers ASCII letters byte by byte; other bytes stay.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A link target with its %-escapes decoded, when they decode to UTF-8; else as written.
std::u32string link_text(std::string_view target) {
  std::string bytes;
  bool escaped = false;
  for (std::size_t i = 0; i < target.size(); ++i) {
    // Needs two hex digits after the percent sign; "100%" and "%4" are copied as written.
    if (target[i] == '%' && i + 2 < target.size() + 0 && hex_value(target[i + 1]) >= 0 && hex_value(target[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(target[i + 1]) * 16 + hex_value(target[i + 2])));
      i += 2;
      escaped = true;
    } else {
      bytes.push_back(target[i]);
    }
  }
  if (escaped) {
    std::u32string decoded = from_utf8_lossy(bytes);
    // Example: "a%20b" gives "a b"; "%FF" does not decode to UTF-8, leaves U+FFFD in the result,
    // and the target is returned as written.
    if (decoded.find(U'\uFFFD') == std::u32string::npos) return decoded;
  }
  return from_utf8_lossy(target);
}

// Properties that only a program writes: dates, counts, versions, flags.
constexpr std::string_view MACHINE_PROPERTIES[] = {
    "created",     "modified",    "lastPrinted",  "revision",   "Application",        "AppVersion",
    "DocSecurity", "TotalTime",   "Pages",        "Words",      "Characters",         "CharactersWithSpaces",
    "Lines",       "Paragraphs",  "Slides",       "Notes",      "HiddenSlides",       "MMClips",
    "ScaleCrop",   "LinksUpToDate", "SharedDoc",  "HyperlinksChanged", "PresentationFormat", "HeadingPairs",
    "language"};

// Every text node of a properties part but those of MACHINE_PROPERTIES, and the names of
// custom properties.
void properties_nodes(pugi::xml_node root, std::vector<pugi::xml_node>& texts, std::vector<pugi::xml_attribute>& names) {
  each_element(root, [&](pugi::xml_node e) {
    // An element is skipped when it or any ancestor below root is a machine property, so strings
    // nested in HeadingPairs are left out too.
    for (pugi::xml_node up = e; up && up != root; up = up.parent())
      for (std::string_view skip : MACHINE_PROPERTIES)
        if (local_name(up.name()) == skip) return;
    for (pugi::xml_node c : e.children())
      if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) texts.push_back(c);
    // Names of custom properties are read as text as well.
    if (local_name(e.name()) == "property")
      if (pugi::xml_attribute n = e.attribute("name")) names.push_back(n);
  });
}

}  // namespace

PackageExtras::PackageExtras(const Package& package, OwnedParts owned) : owned_(std::move(owned)) {
  std::vector<std::string> props;
  // Property parts are found through the package relationships first; a leading "/" marks a
  // package-absolute name and is removed.
  if (package.has("_rels/.rels")) {
    const auto rels = package.read_xml("_rels/.rels");
    for (pugi::xml_node rel : rels->document_element().children()) {
      const std::string_view type = rel.attribute("Type").value();
      if (type.ends_with("/core-properties") || type.ends_with("/extended-properties") ||
          type.ends_with("/custom-properties")) {
        std::string target = rel.attribute("Target").value();
        if (!target.empty() && target.front() == '/') target.erase(0, 1);
        props.push_back(target);
      }
    }
  }
  // The usual names are added, each once, when no relationship lists them.
  for (const char* name : {"docProps/core.xml", "docProps/app.xml", "docProps/custom.xml"})
    if (std::find(props.begin(), props.end(), name) == props.end()) props.push_back(name);
  // Listed parts that do not exist are skipped; custom XML items follow, itemProps parts excluded.
  for (const std::string& name : props)
    if (package.has(name)) parts_.push_back(std::make_unique<Part>(Part{Part::Kind::properties, name, package.read_xml(name)}));
  // Custom XML data: the values that bound content controls show, bibliography sources,
  // document-management fields. Every text in it is read like a property.
  for (const std::string& name : package.part_names())
    if (name.starts_with("customXml/item") && name.ends_with(".xml") && !name.starts_with("customXml/itemProps"))
      parts_.push_back(std::make_unique<Part>(Part{Part::Kind::properties, name, package.read_xml(name)}));
  std::set<std::string> known;
  // Parts already read as properties are not swept again.
  for (const auto& part : parts_) known.insert(part->name);
  TextSink swept;
  for (const std::string& name : package.part_names()) {
    const std::string lower = lowered(name);
    // Every relationships part is checked; one with an external target is kept whole as a links
    // part, and none is swept.
    if (lower.ends_with(".rels")) {
      auto xml = package.read_xml(name);
      bool any = false;
      for (pugi::xml_node rel : xml->document_element().children()) any |= is_external_link(rel);
      if (any) parts_.push_back(std::make_unique<Part>(Part{Part::Kind::links, name, std::move(xml)}));
      continue;
    }
    // Only XML and VML parts are swept, the extension compared in lower case.
    if (!lower.ends_with(".xml") && !lower.ends_with(".vml")) continue;
    // The content types, property parts and parts the handler skips are not swept; a part in
    // owned_.swept is swept with its rule, any other with an empty SweepRule.
    if (name == "[Content_Types].xml" || known.contains(name) || owned_.skipped.contains(name)) continue;
    const auto rule = owned_.swept.find(name);
    const auto xml = package.read_xml(name);
    sweep_text(xml->document_element(), rule == owned_.swept.end() ? SweepRule{} : rule->second, swept);
    // Kept by name so mask can read the part again after the handler has masked it.
    swept_.push_back(name);
  }
  // All swept text is kept as one string and later added to the sink as a single entry.
  swept_text_ = std::move(swept.text);
  pictures_ = std::make_unique<EmbeddedPictures>(package);
}

PackageExtras::~PackageExtras() = default;
PackageExtras::PackageExtras(PackageExtras&&) noexcept = default;

void PackageExtras::text(TextSink& sink) const {
  // Order: property and link parts, then swept text, then embedded pictures.
  for (const auto& part : parts_) {
    if (part->kind == Part::Kind::properties) {
      std::vector<pugi::xml_node> texts;
      std::vector<pugi::xml_attribute> names;
      properties_nodes(part->xml->document_element(), texts, names);
      for (pugi::xml_node t : texts) sink.add(from_utf8_lossy(t.value()));
      for (pugi::xml_attribute n : names) sink.add(from_utf8_lossy(n.value()));
    } else {
      for (pugi::xml_node rel : part->xml->document_element().children())
        if (is_external_link(rel)) sink.add(link_text(rel.attribute("Target").value()));
    }
  }
  if (!swept_text_.empty()) sink.add(swept_text_);
  pictures_->text(sink);
}

void PackageExtras::mask(Package& package, const Masker& masker) {
  for (const auto& part : parts_) {
    bool changed = false;
    if (part->kind == Part::Kind::properties) {
      std::vector<pugi::xml_node> texts;
      std::vector<pugi::xml_attribute> names;
      properties_nodes(part->xml->document_element(), texts, names);
      for (pugi::xml_node t : texts) {
        const std::u32string old = from_utf8_lossy(t.value());
        // Authors, editors and managers go through masker.person; other property text through
        // masker.mask.
        const std::u32string masked = is_person_element(t.parent()) ? masker.person(old) : masker.mask(old);
        if (masked == old) continue;
        t.set_value(to_utf8(masked).c_str());
        changed = true;
      }
      for (pugi::xml_attribute n : names) changed |= mask_attribute(n, masker);
    } else {
      for (pugi::xml_node rel : part->xml->document_element().children()) {
        if (!is_external_link(rel)) continue;
        const std::u32string old = link_text(rel.attribute("Target").value());
        const std::u32string masked = masker.mask(old);
        if (masked == old) continue;
        // The masked text is written back in decoded form, without %-escapes.
        rel.attribute("Target").set_value(to_utf8(masked).c_str());
        changed = true;
      }
    }
    // Written back from the tree parsed in the constructor, and only when something changed.
    if (changed) package.replace_xml(part->name, *part->xml);
  }

  // The swept parts as they are now, after their handler's masking.
  for (const std::string& name : swept_) {
    const auto rule = owned_.swept.find(name);
    const auto xml = package.read_xml(name);
    // Written back only when sweep_mask changed something.
    if (sweep_mask(xml->document_element(), rule == owned_.swept.end() ? SweepRule{} : rule->second, masker))
      package.replace_xml(name, *xml);
  }

  pictures_->mask(package, masker);
  // OLE objects are blanked after the embedded pictures are masked.
  blank_ole_objects(package);

  // The thumbnail is a picture of the first page or slide: it shows what was masked.
  if (package.has("_rels/.rels")) {
    const auto rels = package.read_xml("_rels/.rels");
    for (pugi::xml_node rel : rels->document_element().children())
      if (std::string_view(rel.attribute("Type").value()).ends_with("/metadata/thumbnail")) {
        std::string target = rel.attribute("Target").value();
        if (!target.empty() && target.front() == '/') target.erase(0, 1);
        // Only the first thumbnail relationship is handled: it, its part and its content type
        // override are removed.
        remove_part_and_relationship(package, "_rels/.rels", target);
        break;
      }
  }
  // Pictures are matched by extension in lower case; each is replaced only when
  // without_picture_text changed it.
  for (const std::string& name : package.part_names()) {
    const std::string lower = lowered(name);
    if (!lower.ends_with(".png") && !lower.ends_with(".jpg") && !lower.ends_with(".jpeg") && !lower.ends_with(".gif") &&
        !lower.ends_with(".tif") && !lower.ends_with(".tiff"))
      continue;
    std::string bytes = package.read(name);
    std::string stripped = without_picture_text(bytes);
    if (stripped != bytes) package.replace(name, std::move(stripped));
  }
}

std::vector<std::pair<std::string, std::string>> relationship_targets(const Package& pkg, const std::string& part) {
  std::vector<std::pair<std::string, std::string>> out;
  // relationships(part) maps each Id to its target; the relationships file is read for each Id's
  // Type, so the pairs keep that file's order.
  const auto targets = pkg.relationships(part);
  const std::string rels = rels_file(part);
  // A part without a relationships file gives no pairs.
  if (!pkg.has(rels)) return out;
  const auto doc = pkg.read_xml(rels);
  for (pugi::xml_node rel : doc->document_element().children()) {
    const auto t = targets.find(rel.attribute("Id").value());
    if (t != targets.end()) out.emplace_back(rel.attribute("Type").value(), t->second);
  }
  return out;
}

void remove_part_and_relationship(Package& package, const std::string& rels, const std::string& target) {
  if (package.has(rels)) {
    auto doc = package.read_xml(rels);
    // The source folder: "word/_rels/document.xml.rels" gives "word/", and "_rels/.rels" gives "".
    const std::string folder = rels.substr(0, rels.find("_rels/"));
    std::vector<pugi::xml_node> gone;
    for (pugi::xml_node rel : doc->document_element().children()) {
      std::string t = rel.attribute("Target").value();
      // A target starting with "/" is package-absolute; any other is joined to the folder as
      // written: "media/image1.png" becomes "word/media/image1.png".
      t = !t.empty() && t.front() == '/' ? t.substr(1) : folder + t;
      if (t == target) gone.push_back(rel);
    }
    // Nodes are removed after the walk rather than during it.
    for (pugi::xml_node rel : gone) doc->document_element().remove_child(rel);
    if (!gone.empty()) package.replace_xml(rels, *doc);
  }
  // The part itself is removed even when no relationship named it.
  if (package.has(target)) package.remove(target);
  if (!package.has("[Content_Types].xml")) return;
  auto types = package.read_xml("[Content_Types].xml");
  // Override PartName values carry a leading slash.
  const std::string name = "/" + target;
  std::vector<pugi::xml_node> overrides;
  for (pugi::xml_node o : types->document_element().children())
    if (local_name(o.name()) == "Override" && name == o.attribute("PartName").value()) overrides.push_back(o);
  for (pugi::xml_node o : overrides) types->document_element().remove_child(o);
  if (!overrides.empty()) package.replace_xml("[Content_Types].xml", *types);
}

// --- embedded documents ---------------------------------------------------------------------

struct Embeddings::Impl {
  // Made on the first embedded document only, so a package without one creates no temporary
  // folder.
  std::unique_ptr<TempFolder> folder;
  // Kept in package order; the index names both the copy and its masked output.
  std::vector<std::pair<std::string, std::unique_ptr<EmbeddedDocument>>> docs;  // part -> document
};

Embeddings::Embeddings(const Package& package, int depth) : impl_(std::make_unique<Impl>()) {
  for (const std::string& name : package.part_names()) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    using Opener = std::unique_ptr<EmbeddedDocument> (*)(const std::filesystem::path&, int);
    Opener open = nullptr;
    // Extensions are compared in lower case.
    for (const char* ext : {".docx", ".docm", ".dotx"})
      if (lower.ends_with(ext)) open = open_embedded_docx;
    for (const char* ext : {".xlsx", ".xlsm"})
      if (lower.ends_with(ext)) open = open_embedded_xlsx;
    for (const char* ext : {".pptx", ".pptm", ".ppsx"})
      if (lower.ends_with(ext)) open = open_embedded_pptx;
    if (!open) continue;
    // Reached only for a part that is an Office document; nested documents open with depth + 1, so
    // each level counts.
    if (depth >= MAX_EMBEDDING_DEPTH)
      throw Error("無法處理：文件內嵌的 Office 文件層數太多（" + name + "）");
    if (!impl_->folder) impl_->folder = std::make_unique<TempFolder>("embedded");
    // Copies are named by index and lowercase extension, such as "0.xlsx", so part names never
    // become file names.
    const std::filesystem::path copy =
        impl_->folder->path() / (std::to_string(impl_->docs.size()) + lower.substr(lower.rfind('.')));
    {
      std::ofstream f(copy, std::ios::binary);
      const std::string bytes = package.read(name);
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!f) throw Error("無法處理內嵌的文件（" + name + "）：暫存檔寫入失敗");
    }
    try {
      // The stream's scope has closed, so the copy is complete on disk when the opener reads it.
      impl_->docs.emplace_back(name, open(copy, depth + 1));
    } catch (const Error& e) {
      // The error keeps the opener's message and names the part.
      throw Error("無法處理內嵌的文件（" + name + "）：" + e.what());
    }
  }
}

Embeddings::~Embeddings() = default;
Embeddings::Embeddings(Embeddings&&) noexcept = default;

void Embeddings::text(TextSink& sink) const {
  for (const auto& [name, doc] : impl_->docs) doc->text(sink);
}

void Embeddings::mask(Package& package, const Masker& masker) {
  for (std::size_t i = 0; i < impl_->docs.size(); ++i) {
    auto& [name, doc] = impl_->docs[i];
    // impl_->folder is set whenever docs is non-empty, since the constructor creates it before the
    // first document.
    const std::filesystem::path out = impl_->folder->path() / ("masked-" + std::to_string(i));
    // Each embedded document writes its masked copy to a file whose bytes then replace its part.
    doc->save_masked(masker, out);
    package.replace(name, read_file_bytes(out));
  }
}

namespace {

// A GIF without its comment and plain-text blocks and without application blocks but
// the animation loop (NETSCAPE2.0, ANIMEXTS1.0); anything after its end goes too.
std::string without_gif_text(const std::string& bytes) {
  const auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // Fewer than 13 bytes, like every malformed structure below, returns the input unchanged.
  if (bytes.size() < 13) return bytes;
  std::size_t i = 13;
  // When the high bit of byte 10 is set, a table of 3 << (low three bits + 1) bytes follows: low
  // bits 7 give 768 bytes.
  if (u8(10) & 0x80) i += 3u << ((u8(10) & 7) + 1);
  if (i > bytes.size()) return bytes;
  std::string out = bytes.substr(0, i);
  // The sub-blocks starting at `at`: the position after their terminator, or npos.
  const auto skip_blocks = [&](std::size_t at) -> std::size_t {
    // Sub-blocks are length-prefixed and a zero length ends them; running off the end gives npos.
    while (at < bytes.size()) {
      const std::size_t len = u8(at);
      if (len == 0) return at + 1;
      at += 1 + len;
    }
    return std::string::npos;
  };
  while (i < bytes.size()) {
    const unsigned char kind = u8(i);
    // This byte ends the output; anything after it in the input is dropped.
    if (kind == 0x3B) return out + ";";
    if (kind == 0x21) {
      if (i + 2 > bytes.size()) return bytes;
      const unsigned char label = u8(i + 1);
      const std::size_t end = skip_blocks(i + 2);
      if (end == std::string::npos) return bytes;
      // Labels 0xFE and 0x01 are dropped, application blocks are dropped except the two named
      // below, and all other extensions are copied.
      bool keep = label != 0xFE && label != 0x01;
      if (label == 0xFF) {
        const std::string app = i + 3 + 11 <= bytes.size() ? bytes.substr(i + 3, 11) : std::string();
        // Kept only when the block size byte is 11 and the 11 identifier bytes match.
        keep = u8(i + 2) == 11 && (app == "NETSCAPE2.0" || app == "ANIMEXTS1.0");
      }
      if (keep) out.append(bytes, i, end - i);
      i = end;
    } else if (kind == 0x2C) {
      // The descriptor is 10 bytes; bit 0x80 of its last byte adds a local table sized as above;
      // the code size byte precedes the data sub-blocks, which are copied whole.
      if (i + 10 > bytes.size()) return bytes;
      std::size_t at = i + 10;
      if (u8(i + 9) & 0x80) at += 3u << ((u8(i + 9) & 7) + 1);
      if (at + 1 > bytes.size()) return bytes;
      const std::size_t end = skip_blocks(at + 1);  // after the LZW code size
      if (end == std::string::npos) return bytes;
      out.append(bytes, i, end - i);
      i = end;
    } else {
      // An unknown block kind leaves the picture as it was.
      return bytes;
    }
  }
  return bytes;  // no trailer: truncated
}

// A TIFF with the values of its text fields overwritten with zeros (see
// without_picture_text), in every directory the file chains or points to.
std::string without_tiff_text(std::string bytes) {
  // 'I' in the first byte means little-endian values, anything else big-endian.
  const bool little = bytes[0] == 'I';
  // Reads an n-byte unsigned value at `at` in the file's byte order.
  const auto get = [&](std::size_t at, int n) -> std::uint64_t {
    std::uint64_t v = 0;
    for (int k = 0; k < n; ++k) {
      const std::uint64_t b = static_cast<unsigned char>(bytes[at + k]);
      v |= little ? b << (8 * k) : b << (8 * (n - 1 - k));
    }
    return v;
  };
  static constexpr std::uint16_t BLOCK_TAGS[] = {700, 33723, 34377, 37510, 40091, 40092, 40093, 40094, 40095};
  static constexpr std::uint16_t POINTER_TAGS[] = {34665, 34853, 40965, 330};  // Exif, GPS, interoperability, sub-directories
  // Bytes per value, indexed by field type; types beyond the table give size 0 and are left alone.
  static constexpr int TYPE_SIZE[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  // Starts at the first directory offset, held in header bytes 4 to 7.
  std::vector<std::pair<std::uint64_t, bool>> queue{{get(4, 4), false}};  // directory, is the GPS one
  std::set<std::uint64_t> seen;
  // At most 256 directories are read, and seen skips any reached twice, so a looping chain ends.
  for (std::size_t q = 0; q < queue.size() && q < 256; ++q) {
    const auto [dir, gps] = queue[q];
    // Offset 0 ends a chain; an offset past the file is skipped.
    if (dir == 0 || dir + 2 > bytes.size() || !seen.insert(dir).second) continue;
    const std::uint64_t count = get(dir, 2);
    // A directory table that does not fit stops the walk; the bytes are returned as zeroed so far.
    if (dir + 2 + count * 12 + 4 > bytes.size()) return bytes;
    for (std::uint64_t e = 0; e < count; ++e) {
      const std::size_t at = dir + 2 + e * 12;
      const auto tag = static_cast<std::uint16_t>(get(at, 2));
      const std::uint64_t type = get(at + 2, 2), n = get(at + 4, 4);
      // The total value length: 3 values of 2 bytes give 6.
      const std::uint64_t size = type < std::size(TYPE_SIZE) ? TYPE_SIZE[type] * n : 0;
      const bool pointer = std::find(std::begin(POINTER_TAGS), std::end(POINTER_TAGS), tag) != std::end(POINTER_TAGS);
      // Pointer fields of type 4 or 13 outside the GPS directory queue the directories they point
      // to instead of being zeroed.
      if (pointer && !gps && (type == 4 || type == 13)) {
        if (size <= 4) {
          // A single offset sits in the entry itself; several are read from the list the entry
          // points to, when that list lies inside the file.
          queue.push_back({get(at + 8, 4), tag == 34853});
        } else if (const std::uint64_t list = get(at + 8, 4); list + size <= bytes.size()) {
          for (std::uint64_t k = 0; k < n; ++k) queue.push_back({get(list + 4 * k, 4), false});
        }
        continue;
      }
      // Text is an ASCII field (type 2), any field of the GPS directory, or a tag in BLOCK_TAGS.
      const bool text = type == 2 || gps ||
                        std::find(std::begin(BLOCK_TAGS), std::end(BLOCK_TAGS), tag) != std::end(BLOCK_TAGS);
      if (!text || size == 0) continue;
      if (size <= 4) {
        // Values of up to 4 bytes sit in the entry's last four bytes, all of which are zeroed.
        std::fill(bytes.begin() + at + 8, bytes.begin() + at + 12, '\0');
      } else {
        const std::uint64_t value = get(at + 8, 4);
        // A value outside the file stops the walk, returning the bytes as zeroed so far.
        if (value + size > bytes.size()) return bytes;
        std::fill(bytes.begin() + value, bytes.begin() + value + size, '\0');
      }
    }
    // The four bytes after the entries hold the next directory's offset.
    queue.push_back({get(dir + 2 + count * 12, 4), false});  // the next directory
  }
  return bytes;
}

}  // namespace

std::string without_picture_text(std::string bytes) {
  const auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  static const std::string png_magic = "\x89PNG\r\n\x1a\n";
  if (bytes.compare(0, 8, png_magic) == 0) {
    std::string out = png_magic;
    std::size_t i = 8;
    while (true) {
      // Ending exactly at a chunk boundary without IEND still returns the filtered chunks.
      if (i == bytes.size()) return out;
      if (i + 12 > bytes.size()) return bytes;
      // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, so 12
      // + len bytes; len is 64-bit, so i + 12 + len cannot wrap.
      const std::uint64_t len = (std::uint64_t{u8(i)} << 24) | (u8(i + 1) << 16) | (u8(i + 2) << 8) | u8(i + 3);
      if (i + 12 + len > bytes.size()) return bytes;
      const std::string type = bytes.substr(i + 4, 4);
      // Text chunks and eXIf are dropped whole; the others are copied with their CRC.
      if (type != "tEXt" && type != "zTXt" && type != "iTXt" && type != "eXIf") out.append(bytes, i, 12 + len);
      i += 12 + len;
      // Bytes after IEND are kept as they are.
      if (type == "IEND") return out + bytes.substr(i);
    }
  }
  if (bytes.size() > 4 && u8(0) == 0xFF && u8(1) == 0xD8) {
    std::string out = bytes.substr(0, 2);
    std::size_t i = 2;
    while (i + 4 <= bytes.size()) {
      // Anything but a marker where one is expected leaves the file unchanged.
      if (u8(i) != 0xFF) return bytes;
      const unsigned char marker = u8(i + 1);
      if (marker == 0xFF) {  // fill byte
        ++i;
        continue;
      }
      if (marker == 0xDA) return out + bytes.substr(i);  // the picture data follows
      // Markers without a length field are copied as two bytes.
      if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
        out.append(bytes, i, 2);
        i += 2;
        continue;
      }
      // The length counts its own two bytes, so a segment is 2 + len bytes; a length below 2 or
      // past the end leaves the file unchanged.
      const std::size_t len = (u8(i + 2) << 8) | u8(i + 3);
      if (len < 2 || i + 2 + len > bytes.size()) return bytes;
      // Segments with markers 0xFE, 0xE1 and 0xED are dropped; all others are copied.
      if (marker != 0xFE && marker != 0xE1 && marker != 0xED) out.append(bytes, i, 2 + len);
      i += 2 + len;
    }
    // No scan start found: the file is returned unchanged.
    return bytes;
  }
  if (bytes.compare(0, 6, "GIF87a") == 0 || bytes.compare(0, 6, "GIF89a") == 0) return without_gif_text(bytes);
  // TIFF in either byte order.
  if (bytes.compare(0, 4, std::string("II*\0", 4)) == 0 || bytes.compare(0, 4, std::string("MM\0*", 4)) == 0)
    return without_tiff_text(std::move(bytes));
  // Any other format is returned as is.
  return bytes;
}

std::string empty_compound_file() {
  // Version 3: a header, one sector of the allocation table, one of the directory, whose
  // root entry has no stream and no children.
  std::string f(512 * 3, '\0');
  // Fields are written little-endian, the byte order the header declares.
  const auto put16 = [&](std::size_t at, std::uint16_t v) {
    f[at] = static_cast<char>(v & 0xFF);
    f[at + 1] = static_cast<char>(v >> 8);
  };
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) f[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  };
  const std::string magic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  f.replace(0, 8, magic);
  put16(24, 0x003E);  // minor version
  put16(26, 0x0003);  // major version
  put16(28, 0xFFFE);  // byte order
  put16(30, 9);       // 512-byte sectors
  put16(32, 6);       // 64-byte mini sectors
  put32(44, 1);       // allocation table sectors
  put32(48, 1);       // first directory sector
  put32(56, 0x1000);  // mini stream cutoff
  put32(60, 0xFFFFFFFE);  // no mini allocation table
  put32(68, 0xFFFFFFFE);  // no further allocation table list
  put32(76, 0);           // the allocation table is sector 0
  // Entries 1 to 108 of the header's list of allocation table sectors get 0xFFFFFFFF.
  for (std::size_t i = 1; i < 109; ++i) put32(76 + 4 * i, 0xFFFFFFFF);
  const std::size_t fat = 512, dir = 1024;
  put32(fat, 0xFFFFFFFD);      // sector 0: the allocation table
  put32(fat + 4, 0xFFFFFFFE);  // sector 1: the directory, one sector long
  // So do the remaining 126 entries of the allocation sector.
  for (std::size_t i = 2; i < 128; ++i) put32(fat + 4 * i, 0xFFFFFFFF);
  const std::u16string root = u"Root Entry";
  for (std::size_t i = 0; i < root.size(); ++i) put16(dir + 2 * i, root[i]);
  // The name length in bytes with its terminator: (10 + 1) × 2 = 22.
  put16(dir + 64, static_cast<std::uint16_t>((root.size() + 1) * 2));
  f[dir + 66] = 5;  // root storage
  f[dir + 67] = 1;  // black
  // The directory sector holds four 128-byte entries; in each, the fields at 68, 72 and 76 get
  // 0xFFFFFFFF.
  for (std::size_t e = 0; e < 4; ++e) {
    const std::size_t at = dir + 128 * e;
    put32(at + 68, 0xFFFFFFFF);
    put32(at + 72, 0xFFFFFFFF);
    put32(at + 76, 0xFFFFFFFF);
  }
  put32(dir + 116, 0xFFFFFFFE);  // no mini stream
  // 1536 bytes: three 512-byte blocks.
  return f;
}

void blank_ole_objects(Package& package) {
  std::set<std::string> objects;
  for (const std::string& name : package.part_names()) {
    const std::string lower = lowered(name);
    // Binary parts under an embeddings or ActiveX folder are blanked by location alone.
    if (lower.ends_with(".bin") && (lower.find("/embeddings/") != std::string::npos || lower.find("/activex/") != std::string::npos))
      objects.insert(name);
    if (!lower.ends_with(".rels")) continue;
    const auto rels = package.read_xml(name);
    const std::size_t cut = name.find("_rels/");
    // The part a relationships file describes: "word/_rels/document.xml.rels" gives
    // "word/document.xml", and "_rels/.rels" gives "".
    const std::string source = cut == std::string::npos ? "" : name.substr(0, cut) + name.substr(cut + 6, name.size() - cut - 6 - 5);
    for (pugi::xml_node rel : rels->document_element().children()) {
      const std::string_view type = rel.attribute("Type").value();
      // External relationships and other types are passed over.
      if (is_external_link(rel) || (!type.ends_with("/oleObject") && !type.ends_with("/activeXControlBinary"))) continue;
      // relationships(source) resolves each Id to its target; only targets ending in .bin are
      // blanked.
      for (const auto& [id, target] : package.relationships(source))
        if (id == rel.attribute("Id").value() && lowered(target).ends_with(".bin")) objects.insert(target);
    }
  }
  const std::string empty = empty_compound_file();
  for (const std::string& name : objects)
    if (package.has(name) && package.read(name) != empty) package.replace(name, empty);
}

}  // namespace deid
