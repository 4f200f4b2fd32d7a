#include "core/names.h"

#include "base/error.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/addresses.h"
#include "core/aho_corasick.h"
#include "core/lexicon.h"
#include "core/normal_text.h"
#include "core/options.h"
#include "core/person_names.h"
#include "core/regex.h"
#include "core/segmenter.h"
#include "base/text.h"

namespace deid {

namespace {

// Patterns built on first use (the word lists they are made of are globals of another file).
const Regex& compound_pattern() {
  static const Regex re = [] {
    std::u32string p = U"(?:";
    for (std::size_t i = 0; i < COMPOUND.size(); ++i) p += (i ? U"|" : U"") + COMPOUND[i];
    return Regex(p + U")[一-鿿]{1,2}");
  }();
  return re;
}

bool starts_with_compound(std::u32string_view s) {
  return std::any_of(COMPOUND.begin(), COMPOUND.end(), [&](const std::u32string& c) { return s.starts_with(c); });
}

}  // namespace

bool looks_name(std::u32string_view s) {
  if (s.size() < 2 || s.size() > 4 || !all_han(s)) return false;
  if (FIELD_WORDS.contains(s) || BAD_START.contains(s.front())) return false;
  return std::none_of(NAME_FIELD_WORDS.begin(), NAME_FIELD_WORDS.end(),
                      [&](const std::u32string& w) { return s.find(w) != std::u32string_view::npos; });
}

bool place_follows(std::u32string_view text, std::size_t end) {
  if (end >= text.size()) return false;
  if (PLACE_TAIL.contains(text[end])) return true;
  if (end + 1 >= text.size()) return false;
  return NUMERAL_CHARS.contains(text[end]) && (PLACE_TAIL.contains(text[end + 1]) || text[end + 1] == U'號');
}

std::set<std::u32string> surname_scan(std::u32string_view text) {
  std::set<std::u32string> out;
  const auto given_ok = [](std::u32string_view g) { return all_han(g) && !GIVEN_STOP.any_of(g); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!SURNAME.contains(text[i])) continue;
    if (i + 4 <= text.size() && SURNAME.contains(text[i + 1]) && given_ok(text.substr(i + 2, 2)))
      out.emplace(text.substr(i, 4));
    if (i + 3 <= text.size() && given_ok(text.substr(i + 1, 2))) out.emplace(text.substr(i, 3));
  }
  return out;
}

std::set<std::u32string> segmenter_names(std::u32string_view text) {
  std::set<std::u32string> out;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t to = segment_piece_end(text, from);
    const std::u32string_view piece = text.substr(from, to - from);
    from = to;
    const std::vector<TaggedWord> words = segment(piece);  // empty when the segmenter is missing or fails
    for (std::size_t k = 0; k < words.size(); ++k) {
      const TaggedWord& w = words[k];
      if (w.tag != "nr" && w.tag != "nrfg") continue;
      const std::u32string_view word = piece.substr(w.begin, w.end - w.begin);
      if (word.size() < 2 || word.size() > 4 || !all_han(word) || NER_STOP.contains(word)) continue;
      out.emplace(word);
      if (k > 0 && words[k - 1].end - words[k - 1].begin == 1 && SURNAME.contains(piece[words[k - 1].begin]))
        out.emplace(piece.substr(words[k - 1].begin, w.end - words[k - 1].begin));
    }
  }
  for (const Span& m : compound_pattern().find_all(text)) out.emplace(text.substr(m.begin, m.size()));
  return out;
}

std::u32string trim_tail(std::u32string_view nm) {
  while (nm.size() > 2 && GIVEN_STOP.contains(nm.back())) nm.remove_suffix(1);
  return std::u32string(nm);
}

std::vector<std::u32string> prune_names(const std::set<std::u32string>& names, std::u32string_view text) {
  std::set<std::u32string> shaped;
  for (const std::u32string& candidate : names) {
    std::u32string nm = trim_tail(candidate);
    if (!looks_name(nm) || NER_STOP.contains(nm)) continue;
    if (!SURNAME.contains(nm.front()) && !starts_with_compound(nm)) continue;
    if (PLACE_TAIL.contains(nm.back()) || GIVEN_STOP.any_of(std::u32string_view(nm).substr(1))) continue;
    shaped.insert(std::move(nm));
  }
  // One pass over the text finds the occurrences of every candidate at once.
  const std::vector<std::u32string> cands(shaped.begin(), shaped.end());
  const auto occurrences = AhoCorasick(cands).non_overlapping(text);
  std::vector<std::pair<std::size_t, std::u32string>> kept;  // (first occurrence, name)
  std::set<std::u32string, std::less<>> kept_set;
  for (std::size_t i = 0; i < cands.size(); ++i) {
    const auto& at = occurrences[i];
    const bool road = !at.empty() && std::all_of(at.begin(), at.end(), [&](std::size_t p) {
      return place_follows(text, p + cands[i].size());
    });
    if (road) continue;
    kept.emplace_back(at.empty() ? text.size() : at.front(), cands[i]);
    kept_set.insert(cands[i]);
  }
  // Drop every name contained in another, different kept name (names are at most 4 long).
  std::set<std::u32string, std::less<>> contained;
  for (const auto& [pos, nm] : kept)
    for (std::size_t b = 0; b < nm.size(); ++b)
      for (std::size_t len = 1; b + len <= nm.size(); ++len)
        if (len < nm.size()) {
          const std::u32string_view part = std::u32string_view(nm).substr(b, len);
          if (kept_set.contains(part)) contained.emplace(part);
        }
  std::sort(kept.begin(), kept.end());
  std::vector<std::u32string> out;
  for (auto& [pos, nm] : kept)
    if (!contained.contains(nm)) out.push_back(std::move(nm));
  return out;
}

namespace {
// The names found in the view, as written in the original text: every occurrence of
// each in the view gives its original characters (a name spelled with a zero-width
// space or a compatibility ideograph in one place and plainly in another gives both).
std::vector<std::u32string> as_written(const NormalText& view, std::u32string_view text,
                                       const std::vector<std::u32string>& names) {
  std::vector<std::pair<std::size_t, std::u32string>> found;  // (first position, form)
  std::set<std::u32string, std::less<>> seen;
  const auto at = AhoCorasick(names).non_overlapping(view.text());
  for (std::size_t i = 0; i < names.size(); ++i)
    for (std::size_t p : at[i]) {
      const Span o = view.original({p, p + names[i].size()});
      std::u32string form(text.substr(o.begin, o.size()));
      if (seen.insert(form).second) found.emplace_back(o.begin, std::move(form));
    }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::u32string> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}
}  // namespace

std::string names_unavailable_message() {
  if (segmenter_available()) return {};
  return "斷詞資料遺失或已損壞，無法偵測姓名（" + segmenter_problem() +
         "）。請重新安裝 deid 修復：套件版執行 sudo apt-get install --reinstall deid；自行建置的請執行 "
         "bash scripts/install-deps.sh 後重新建置（或把 DEID_JIEBA_DIR 指向完整的斷詞資料夾）";
}

namespace {

// A common surname right before a name that may take it: not an everyday word that
// also stands before names (和, 向, 給 …).
bool surname_before(char32_t c) { return SURNAME.contains(c) && !TITLE_SURNAME_STOP.contains(c); }

// The names with the rest of their surnames where the text has it right before them: the
// first character of a two-character surname (范|姜秀蘭, 張簡|怡君), the first of a
// married woman's two surnames (許|余郁婷, 駱|黃雅婷), the surname before a given name
// found alone (許余|郁婷, 林|雅婷). A name cut after part of its surname would leave that
// part readable beside the mask.
std::vector<std::u32string> with_whole_surnames(std::u32string_view v, std::vector<std::u32string> names) {
  if (names.empty()) return names;
  const std::vector<std::vector<std::size_t>> at = AhoCorasick(names).non_overlapping(v);
  std::vector<std::u32string> longer;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::u32string& n = names[i];
    if (n.size() < 2 || n.size() > 3 || !all_han(n)) continue;
    for (const std::size_t p : at[i]) {
      std::size_t take = 0;
      if (p >= 1 && is_han(v[p - 1]) && two_character_surname(std::u32string{v[p - 1], n[0]})) {
        take = 1;  // 范|姜秀蘭
      } else if (p >= 2 && two_character_surname(v.substr(p - 2, 2))) {
        take = n.size() == 2 ? 2 : 0;  // 張簡|怡君
      } else if (p >= 1 && surname_before(v[p - 1])) {
        // 許|余郁婷 (a full name after one more surname), 林|雅婷 (a given name alone),
        // 許余|郁婷 (a given name after two surnames).
        const bool full = n.size() == 3 && SURNAME.contains(n[0]);
        take = full || n.size() == 2 ? 1 : 0;
        if (n.size() == 2 && p >= 2 && surname_before(v[p - 2])) take = 2;
      }
      if (take > 0) longer.emplace_back(v.substr(p - take, take + n.size()));
    }
  }
  for (std::u32string& l : longer)
    if (std::find(names.begin(), names.end(), l) == names.end()) names.push_back(std::move(l));
  return names;
}

struct Detected {
  std::vector<std::u32string> names;
  std::vector<TitledMention> titled;  // as written
};

Detected detect_persons(std::u32string_view text);
}  // namespace

std::vector<std::u32string> detect_names(std::u32string_view text) { return detect_persons(text).names; }

namespace {
Detected detect_persons(std::u32string_view text) {
  // Without the segmenter the surname scan alone finds only some names: a file whose
  // names cannot all be looked for fails rather than come out half masked.
  if (const std::string problem = names_unavailable_message(); !problem.empty()) throw Error(problem);
  const NormalText view(text, LineBreaks::join_wrapped_or_inside_names);
  const std::u32string& v = view.text();
  PersonFindings found = find_persons(v);
  found.names = with_whole_surnames(v, std::move(found.names));
  Detected out{as_written(view, text, found.names), {}};
  if (found.titled.empty()) return out;
  std::vector<std::u32string> terms;
  for (const TitledMention& t : found.titled) terms.push_back(t.term);
  const auto at = AhoCorasick(terms).non_overlapping(v);
  std::set<std::u32string, std::less<>> seen;
  for (std::size_t i = 0; i < terms.size(); ++i)
    for (std::size_t p : at[i]) {
      const Span o = view.original({p, p + terms[i].size()});
      std::u32string form(text.substr(o.begin, o.size()));
      // The title is kept from the end of the form as written (a character left out
      // inside it only widens the masked part); a line break inside it is not one of its
      // characters (張媽⏎媽 keeps ⏎媽媽's two characters, 媽⏎媽).
      std::size_t title = 0;
      for (std::size_t chars = 0; title + 1 < form.size() && chars < found.titled[i].title_size; ++title)
        if (form[form.size() - 1 - title] != U'\n' && form[form.size() - 1 - title] != U'\r') ++chars;
      if (seen.insert(form).second) out.titled.push_back({std::move(form), title});
    }
  return out;

}
}  // namespace

std::vector<ReplacementPair> auto_detect(std::u32string_view text, const std::set<Category>& on) {
  std::vector<ReplacementPair> entries;
  std::unordered_map<std::u32string, std::size_t> index;
  const auto enter = [&](std::u32string term, Category category, bool overwrite) {
    auto [it, fresh] = index.emplace(term, entries.size());
    if (fresh)
      entries.emplace_back(std::move(term), category);
    else if (overwrite)
      entries[it->second] = {entries[it->second].term, category};
    return fresh;
  };
  if (on.contains(Category::name)) {
    Detected found = detect_persons(text);
    for (const std::u32string& nm : found.names) enter(nm, Category::name, false);
    for (TitledMention& t : found.titled) {
      // The code of the one full name the document gives with that surname, if any.
      const std::u32string_view surname = std::u32string_view(t.term).substr(0, t.term.size() - t.title_size);
      std::u32string full;
      std::size_t with_surname = 0;
      for (const std::u32string& nm : found.names)
        if (nm.size() > surname.size() && nm.size() <= surname.size() + 3 && nm.starts_with(surname) && all_han(nm)) {
          ++with_surname;
          full = nm;
        }
      const std::size_t kept = t.title_size;
      if (enter(std::move(t.term), Category::name, false)) {
        entries.back().kept_tail = kept;
        if (with_surname == 1) entries.back().code_name = std::move(full);
      }
    }
  }
  if (on.contains(Category::address))
    for (std::u32string& a : detect_addresses(text)) enter(std::move(a), Category::address, true);
  return entries;
}

}  // namespace deid
