#include "core/plan.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "core/addresses.h"
#include "core/aho_corasick.h"
#include "core/identifiers.h"
#include "core/lexicon.h"
#include "core/names.h"
#include "core/normal_text.h"
#include "core/options.h"
#include "core/person_names.h"
#include "core/pii.h"
#include "core/regex.h"
#include "core/survivors.h"
#include "base/text.h"

namespace deid {

namespace {

// True when the pair's category is one the run can switch and has switched off. A code of
// the user's own is always written.
bool switched_off(const ReplacementPair& p, const Options& options) {
  return !p.code && row_of(p.category).switchable && !options.categories.contains(p.category);
}

// The replacement text of a pair in the run's style, or nothing when its category is
// switched off.
std::optional<std::u32string> replacement_of(const ReplacementPair& p, Run& run) {
  if (switched_off(p, run.options)) return std::nullopt;
  if (p.code) return *p.code;
  if (p.kept_tail > 0 && p.kept_tail < p.term.size()) {
    // 王先生: the surname is masked, the title stays.
    const std::u32string_view term(p.term);
    const std::u32string_view head = term.substr(0, term.size() - p.kept_tail);
    const std::u32string_view key = p.code_name.empty() ? term : std::u32string_view(p.code_name);
    std::u32string masked = mask_label(p.category, run.options.style == MaskStyle::code ? key : head, run);
    return masked.append(term.substr(head.size()));
  }
  return mask_label(p.category, p.term, run);
}

bool names_a_person(const ReplacementPair& p) { return p.code || p.category == Category::name; }

// The category a pair's replacements are counted under: a code stands for a person.
Category counted_as(const ReplacementPair& p) { return p.code ? Category::name : p.category; }

// A value whose term must stand alone: an identifier found by its label is masked
// wherever it stands as a whole token, never as the inside of a longer number or code
// (the record number 12345 inside the order number A123456).
bool whole_token_only(const ReplacementPair& p) {
  if (p.code) return false;
  // A phone number the plan knows by its label (912345678) is a number of its own, never
  // the digits inside a longer one.
  if (p.category == Category::phone) return !p.term.empty() && p.term.front() >= U'0' && p.term.front() <= U'9';
  return row_of(p.category).recogniser == Recogniser::identifiers;
}

bool alnum(char32_t c) {
  c = fold_char(c);
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool digit_at(std::u32string_view t, std::size_t i) {
  const char32_t c = fold_char(t[i]);
  return c >= U'0' && c <= U'9';
}
bool joins(char32_t c) {
  c = fold_char(c);
  return c == U'-' || c == U'.' || c == U'/';
}
// True when t[b, e) is a whole token: no letter or digit glued to an edge that is one,
// and no "-", "." or "/" carrying a digit run on past it.
bool stands_alone(std::u32string_view t, std::size_t b, std::size_t e) {
  if (alnum(t[b]) && b > 0 && (alnum(t[b - 1]) || (b > 1 && joins(t[b - 1]) && digit_at(t, b - 2) && digit_at(t, b)))) return false;
  if (alnum(t[e - 1]) && e < t.size() && (alnum(t[e]) || (e + 1 < t.size() && joins(t[e]) && digit_at(t, e + 1) && digit_at(t, e - 1)))) return false;
  return true;
}

// Drops the detected names and addresses that stand only inside an ID number, phone
// number or e-mail address of a category the run masks (a name read in the domain of
// user@例子.台灣): replaced before the patterns run, they would break the item apart and
// leave the rest of it readable. The patterns mask the whole item instead.
void drop_inside_items(std::vector<ReplacementPair>& found, std::u32string_view text, const Options& options) {
  std::set<Category> categories;
  for (const CategoryRow& row : category_table())
    if (row.recogniser == Recogniser::patterns && options.categories.contains(row.id)) categories.insert(row.id);
  if (found.empty() || categories.empty()) return;
  const std::vector<PiiHit> hits = find_pii(text, categories);
  if (hits.empty()) return;
  const auto inside_a_hit = [&](std::size_t begin, std::size_t end) {
    auto it = std::upper_bound(hits.begin(), hits.end(), begin,
                               [](std::size_t b, const PiiHit& h) { return b < h.span.begin; });
    return it != hits.begin() && std::prev(it)->span.end >= end;
  };
  // Every occurrence of every term, overlapping ones included, in one pass over the text.
  std::vector<std::u32string> terms;
  terms.reserve(found.size());
  for (const ReplacementPair& p : found) terms.push_back(p.term);
  std::vector<bool> seen(found.size(), false), outside(found.size(), false);
  AhoCorasick(terms).for_each_match(text, [&](std::size_t k, std::size_t at) {
    seen[k] = true;
    if (!outside[k] && !inside_a_hit(at, at + terms[k].size())) outside[k] = true;
  });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < found.size(); ++k)
    if (!seen[k] || outside[k]) {
      if (kept != k) found[kept] = std::move(found[k]);
      ++kept;
    }
  found.resize(kept);
}

// Drops the detected names that are a form label of a category ("Passport No" read as a
// Latin name): the label stays, its value is masked.
void drop_labels(std::vector<ReplacementPair>& found) {
  std::set<std::u32string> labels;
  const auto lower = [](std::u32string s) {
    for (char32_t& c : s)
      if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
    return s;
  };
  for (const CategoryRow& row : category_table())
    for (const std::u32string& l : row.labels) labels.insert(lower(l));
  std::erase_if(found, [&](const ReplacementPair& p) { return p.category == Category::name && labels.contains(lower(p.term)); });
}

}  // namespace

// The one maker of plans: it alone establishes a plan's invariant.
struct PlanMaker {
  static Plan make(std::vector<ReplacementPair> pairs) { return Plan(std::move(pairs)); }
};

Plan detail::plan_as_given(std::vector<ReplacementPair> pairs) { return Plan(std::move(pairs)); }

ReplacementPair::ReplacementPair(std::u32string t, std::u32string_view written) : term(std::move(t)) {
  if (const std::optional<Category> c = category_of_label(written)) category = *c;
  else code = std::u32string(written);
}

std::u32string ReplacementPair::written() const { return code ? *code : label_of(category); }

Plan make_plan(std::u32string_view text, const Terms& terms, const Options& options) {
  std::vector<ReplacementPair> pairs(terms.begin(), terms.end());
  if (!options.configured_terms_only) {
    std::vector<ReplacementPair> found = auto_detect(text, options.categories);
    drop_inside_items(found, text, options);
    drop_labels(found);
    pairs.insert(pairs.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    std::vector<ReplacementPair> identifiers = identifier_pairs(text, options.categories);
    pairs.insert(pairs.end(), std::make_move_iterator(identifiers.begin()), std::make_move_iterator(identifiers.end()));
    if (options.categories.contains(Category::phone))
      for (std::u32string& phone : phones_known_by_their_label(text)) pairs.emplace_back(std::move(phone), Category::phone);
  }
  std::set<std::u32string, std::less<>> seen;
  for (const auto& p : pairs) seen.insert(p.term);
  // An identifier masked in one spelling is masked in the others too (a birth date
  // written 85年3月2日 in one place and 1996/03/02 in another).
  std::vector<ReplacementPair> spellings;
  for (const auto& p : pairs)
    if (!p.code)
      for (std::u32string& s : other_spellings(p.term, p.category))
        if (seen.insert(s).second) spellings.emplace_back(std::move(s), p.category);
  pairs.insert(pairs.end(), spellings.begin(), spellings.end());
  std::vector<ReplacementPair> given;
  for (const auto& p : pairs) {
    if (!names_a_person(p) || p.kept_tail > 0) continue;  // 王先生 has no given name
    std::u32string compact;  // without blanks and invisible characters (陳　美月, 王\u200b小明)
    for (char32_t c : fold_key(p.term))
      if (!is_space(c)) compact += c;
    if (compact.size() < 3 || compact.size() > 4 || !all_han(compact)) continue;
    std::u32string g = compact.substr(compact.size() - 2);
    // A name read with its title (林老師 as a chat's speaker) has no given name: the
    // title stays wherever else it stands.
    if (std::find(TITLES.begin(), TITLES.end(), g) != TITLES.end()) continue;
    if (seen.contains(g) || !looks_name(g) || !given_name_pair_ok(g, text)) continue;
    seen.insert(g);
    ReplacementPair same = p;
    same.term = std::move(g);
    same.code_name.clear();
    given.push_back(std::move(same));
  }
  pairs.insert(pairs.end(), given.begin(), given.end());
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const ReplacementPair& a, const ReplacementPair& b) { return a.term.size() > b.term.size(); });
  std::vector<ReplacementPair> plan;
  std::set<std::u32string, std::less<>> kept;
  for (auto& p : pairs)
    if (!p.term.empty() && kept.insert(p.term).second) plan.push_back(std::move(p));
  return PlanMaker::make(std::move(plan));
}

// The terms of a plan compiled for search: one automaton for all of them, and for each
// character the terms that hold it.
struct CompiledTerms {
  AhoCorasick search;
  std::unordered_map<char32_t, std::vector<std::size_t>> by_char;
  explicit CompiledTerms(const std::vector<std::u32string>& terms) : search(terms) {
    for (std::size_t k = 0; k < terms.size(); ++k)
      for (char32_t c : terms[k]) {
        auto& v = by_char[c];
        if (v.empty() || v.back() != k) v.push_back(k);
      }
  }
};

// Pairs are applied one after the other, each to the text the earlier ones left. Doing
// that literally searches the whole text once per pair. Instead the occurrences of every
// term in a base text are found in one pass, and each pair's replacements are recorded as
// edits of that base. An occurrence in the current text is an occurrence in the base that
// no edit has touched, unless the term could straddle a recorded edit: that needs a
// character that the edits inserted, or a deletion that joined two pieces of text. Only
// then are the edits applied and the remaining terms searched again in the new base.
// Only the pairs that can match are visited: those with occurrences in the base, and
// those holding a character that a replacement inserted. The result is the same as
// replacing pair by pair.
std::u32string detail::apply_pairs(std::u32string_view t, const std::vector<std::u32string_view>& terms,
                                   const std::vector<std::u32string>& replacements) {
  return apply_pairs(t, terms, replacements, CompiledTerms(std::vector<std::u32string>(terms.begin(), terms.end())));
}

namespace {

// The replaced pieces of a text while it is being masked, in the coordinates of the
// text as it stands. Each set of replacements is applied to the pieces before the text
// changes; a replacement that takes in an earlier piece (a term matching across it)
// merges with it, so the pieces stay disjoint and every character outside them stays an
// original one.
class PieceTrack {
 public:
  struct Edit {
    std::size_t begin, end;  // in the text as it stands
    std::size_t length;      // of what replaces it
    Category category;
  };
  // Records `edits` (sorted, disjoint) of `text`, which is about to be rewritten.
  void apply(std::u32string_view text, const std::vector<Edit>& edits) {
    std::vector<Piece> out;
    std::size_t i = 0;
    std::ptrdiff_t delta = 0;
    const auto shifted = [&](Piece p) {
      p.begin = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p.begin) + delta);
      p.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p.end) + delta);
      return p;
    };
    for (std::size_t j = 0; j < edits.size(); ++j) {
      while (i < pieces_.size() && pieces_[i].end <= edits[j].begin) out.push_back(shifted(pieces_[i++]));
      std::size_t lo = edits[j].begin, hi = edits[j].end, removed = hi - lo, added = edits[j].length;
      const Category category = edits[j].category;
      std::vector<const Piece*> taken;
      for (bool grew = true; grew;) {
        grew = false;
        while (i < pieces_.size() && pieces_[i].begin < hi && pieces_[i].end > lo) {
          lo = std::min(lo, pieces_[i].begin);
          hi = std::max(hi, pieces_[i].end);
          taken.push_back(&pieces_[i++]);
          grew = true;
        }
        while (j + 1 < edits.size() && edits[j + 1].begin < hi) {
          ++j;
          hi = std::max(hi, edits[j].end);
          removed += edits[j].end - edits[j].begin;
          added += edits[j].length;
          grew = true;
        }
      }
      Piece merged{lo, lo + (hi - lo) - removed + added, {}, category};
      std::size_t pos = lo;
      for (const Piece* p : taken) {
        merged.original.append(text.substr(pos, p->begin - pos));
        merged.original += p->original;
        pos = p->end;
      }
      merged.original.append(text.substr(pos, hi - pos));
      out.push_back(shifted(std::move(merged)));
      delta += static_cast<std::ptrdiff_t>(added) - static_cast<std::ptrdiff_t>(removed);
    }
    while (i < pieces_.size()) out.push_back(shifted(pieces_[i++]));
    pieces_ = std::move(out);
  }

  // The masked text `text` with its pieces placed in the original too.
  MarkedText finish(std::u32string text) const {
    MarkedText out{std::move(text), {}};
    std::size_t original = 0, masked = 0;
    for (const Piece& p : pieces_) {
      original += p.begin - masked;
      out.pieces.push_back({p.begin, p.end, original, original + p.original.size(), p.category});
      original += p.original.size();
      masked = p.end;
    }
    return out;
  }

 private:
  struct Piece {
    std::size_t begin, end;
    std::u32string original;  // the original characters it replaced
    Category category;
  };
  std::vector<Piece> pieces_;
};

// `replaced`, when given, counts each pair's replacements; `track`, when given, records
// them as pieces of the categories `categories` (one per pair). `whole`, when given,
// marks the pairs whose term counts only where it stands as a whole token.
std::u32string apply_pairs_to(std::u32string base, const std::vector<std::u32string_view>& terms,
                              const std::vector<std::u32string>& replacements, const CompiledTerms& compiled,
                              std::vector<std::size_t>* replaced_per_pair = nullptr, PieceTrack* track = nullptr,
                              const std::vector<Category>* categories = nullptr, const std::vector<bool>* whole = nullptr) {
  struct Edit {
    std::size_t begin, end, pair;
  };
  std::vector<Edit> edits;
  std::vector<bool> covered(base.size(), false);
  std::u32string pending_chars;  // characters inserted since the base was last rebuilt (sorted)
  std::vector<std::pair<std::size_t, std::size_t>> hits;  // (term, start) in base, sorted
  std::set<std::size_t> candidates;                        // pairs still to visit

  const auto search_from = [&](std::size_t k) {
    hits.clear();
    compiled.search.for_each_match(base, [&](std::size_t p, std::size_t b) {
      if (p >= k) hits.emplace_back(p, b);
    });
    std::sort(hits.begin(), hits.end());
    for (const auto& h : hits) candidates.insert(h.first);
  };
  const auto rebuild = [&] {
    if (edits.empty()) return;
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    if (track != nullptr) {
      std::vector<PieceTrack::Edit> marks;
      for (const Edit& e : edits) marks.push_back({e.begin, e.end, replacements[e.pair].size(), (*categories)[e.pair]});
      track->apply(base, marks);
    }
    std::u32string next;
    next.reserve(base.size());
    std::size_t last = 0;
    for (const Edit& e : edits) {
      next.append(base, last, e.begin - last);
      next += replacements[e.pair];
      last = e.end;
    }
    next.append(base, last);
    base = std::move(next);
    edits.clear();
    covered.assign(base.size(), false);
    pending_chars.clear();
  };

  search_from(0);
  while (!candidates.empty()) {
    const std::size_t k = *candidates.begin();
    candidates.erase(candidates.begin());
    const std::u32string_view term = terms[k];
    if (term.empty()) continue;
    const bool straddles = std::any_of(term.begin(), term.end(), [&](char32_t c) {
      return std::binary_search(pending_chars.begin(), pending_chars.end(), c);
    });
    if (straddles) {
      rebuild();
      search_from(k);
      candidates.erase(k);  // being visited now
    }
    auto it = std::lower_bound(hits.begin(), hits.end(), std::make_pair(k, std::size_t{0}));
    std::size_t free_from = 0;
    bool replaced = false;
    for (; it != hits.end() && it->first == k; ++it) {
      const std::size_t b = it->second;
      if (b < free_from) continue;
      const std::size_t e = b + term.size();
      if (std::any_of(covered.begin() + b, covered.begin() + e, [](bool c) { return c; })) continue;
      if (whole != nullptr && (*whole)[k] && !stands_alone(base, b, e)) continue;
      std::fill(covered.begin() + b, covered.begin() + e, true);
      edits.push_back({b, e, k});
      if (replaced_per_pair != nullptr) ++(*replaced_per_pair)[k];
      free_from = e;
      replaced = true;
    }
    if (!replaced) continue;
    const std::u32string& r = replacements[k];
    if (r.empty()) {
      // A deletion joins its neighbours: any later term may now match across it.
      rebuild();
      search_from(k + 1);
      continue;
    }
    for (char32_t c : r) {
      if (std::binary_search(pending_chars.begin(), pending_chars.end(), c)) continue;
      pending_chars.insert(std::upper_bound(pending_chars.begin(), pending_chars.end(), c), c);
      const auto holders = compiled.by_char.find(c);
      if (holders == compiled.by_char.end()) continue;
      for (auto h = std::upper_bound(holders->second.begin(), holders->second.end(), k); h != holders->second.end(); ++h)
        candidates.insert(*h);
    }
  }
  rebuild();
  return base;
}

// `text` with the ID, phone and e-mail hits of the run's categories replaced by the run's
// labels: the hits are found in the normalised view and replace their original characters.
// Where no label is longer than what it replaces (the usual case) the text is edited in place.
void replace_pii(std::u32string& text, Run& run, PieceTrack* track = nullptr) {
  const std::vector<PiiHit> hits = find_pii(text, run.options.categories);
  if (hits.empty()) return;
  std::vector<std::u32string> by;
  by.reserve(hits.size());
  bool grows = false;
  for (const PiiHit& h : hits) {
    by.push_back(mask_label(h.category, std::u32string_view(text).substr(h.span.begin, h.span.size()), run));
    run.tally.add(row_of(h.category).word, 1);
    run.found.add(std::u32string_view(text).substr(h.span.begin, h.span.size()), h.category);
    grows = grows || by.back().size() > h.span.size();
  }
  if (track != nullptr) {
    std::vector<PieceTrack::Edit> marks;
    for (std::size_t i = 0; i < hits.size(); ++i)
      marks.push_back({hits[i].span.begin, hits[i].span.end, by[i].size(), hits[i].category});
    track->apply(text, marks);
  }
  if (grows) {
    std::u32string out;
    std::size_t last = 0;
    for (std::size_t i = 0; i < hits.size(); ++i) {
      out.append(text, last, hits[i].span.begin - last);
      out += by[i];
      last = hits[i].span.end;
    }
    out.append(text, last);
    text = std::move(out);
    return;
  }
  std::size_t to = hits.front().span.begin, last = hits.front().span.begin;
  for (std::size_t i = 0; i < hits.size(); ++i) {
    const Span& m = hits[i].span;
    std::copy(text.begin() + static_cast<std::ptrdiff_t>(last), text.begin() + static_cast<std::ptrdiff_t>(m.begin),
              text.begin() + static_cast<std::ptrdiff_t>(to));
    to += m.begin - last;
    std::copy(by[i].begin(), by[i].end(), text.begin() + static_cast<std::ptrdiff_t>(to));
    to += by[i].size();
    last = m.end;
  }
  std::copy(text.begin() + static_cast<std::ptrdiff_t>(last), text.end(), text.begin() + static_cast<std::ptrdiff_t>(to));
  text.resize(to + (text.size() - last));
}

// The terms that still stand in `text` in another spelling than the plan's (spaced, broken
// over a line, with an invisible character inside, in fullwidth or compatibility forms),
// as the check of the output finds them, replaced by their pair's replacement. A line
// break inside such a place is kept after the replacement, so the text keeps its lines.
// Replacing one place can leave another that overlapped it: the search runs again until
// none is left (the check fails the output should any remain after a few rounds).
//
// With `respelled` given (the plan's terms), one round replaces only the places spelled
// otherwise than their term: run before the terms' own pass, it masks a name broken
// over a line (呂⏎士豪) whole before the pass masks the given name 士豪 in it and leaves
// the surname to be read.
void replace_other_spellings(std::u32string& text, const CompactSearch& search, const std::vector<std::u32string>& replacements,
                             const std::vector<Category>& categories, Run& run, PieceTrack* track,
                             const std::vector<std::u32string>* respelled = nullptr) {
  for (int round = 0; round < (respelled != nullptr ? 1 : 4); ++round) {
    std::vector<CompactSearch::Hit> hits;
    search.for_each(text, TextSource::text, [&](const CompactSearch::Hit& h) {
      hits.push_back(h);
      return false;
    });
    if (hits.empty()) return;
    std::sort(hits.begin(), hits.end(), [](const CompactSearch::Hit& a, const CompactSearch::Hit& b) {
      return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    std::vector<CompactSearch::Hit> taken;
    for (const CompactSearch::Hit& h : hits)
      if (taken.empty() || h.begin >= taken.back().end) taken.push_back(h);
    // A place spelled as its term is the terms' own pass's (which knows the whole-token
    // rule); it still keeps a shorter term's place inside it from being taken here.
    if (respelled != nullptr)
      std::erase_if(taken, [&](const CompactSearch::Hit& h) {
        return std::u32string_view(text).substr(h.begin, h.end - h.begin) == (*respelled)[h.item];
      });
    if (taken.empty()) return;
    std::vector<std::u32string> by;
    for (const CompactSearch::Hit& h : taken) {
      // The place's own line breaks, not those of the term's spelling, follow the
      // replacement.
      std::u32string r = replacements[h.item];
      std::erase_if(r, [](char32_t c) { return c == U'\n' || c == U'\r'; });
      for (std::size_t i = h.begin; i < h.end; ++i)
        if (text[i] == U'\n' || text[i] == U'\r') r.push_back(text[i]);
      by.push_back(std::move(r));
      run.tally.add(row_of(categories[h.item]).word, 1);
    }
    if (track != nullptr) {
      std::vector<PieceTrack::Edit> marks;
      for (std::size_t i = 0; i < taken.size(); ++i) marks.push_back({taken[i].begin, taken[i].end, by[i].size(), categories[taken[i].item]});
      track->apply(text, marks);
    }
    std::u32string out;
    out.reserve(text.size());
    std::size_t last = 0;
    for (std::size_t i = 0; i < taken.size(); ++i) {
      out.append(text, last, taken[i].begin - last);
      out += by[i];
      last = taken[i].end;
    }
    out.append(text, last);
    text = std::move(out);
  }
}
}  // namespace

std::u32string detail::apply_pairs(std::u32string_view t, const std::vector<std::u32string_view>& terms,
                                   const std::vector<std::u32string>& replacements, const CompiledTerms& compiled) {
  return apply_pairs_to(std::u32string(t), terms, replacements, compiled);
}

Masker::Masker(const Plan& plan, Run& run) : run_(run) {
  for (const auto& p : plan) {
    std::optional<std::u32string> r = replacement_of(p, run);  // worked out for every pair (codes)
    // A term written over two lines (a name cut by a hard wrap) keeps its line break after
    // the replacement, as its other spellings do: the text keeps its lines.
    // (A title kept after a masked surname keeps its own.)
    if (r && r->find_first_of(U"\r\n") == std::u32string::npos)
      for (char32_t c : p.term)
        if (c == U'\n' || c == U'\r') r->push_back(c);
    categories_.push_back(counted_as(p));
    whole_.push_back(whole_token_only(p));
    terms_.push_back(r ? p.term : std::u32string());
    replacements_.push_back(r ? std::move(*r) : std::u32string());
  }
  term_views_.assign(terms_.begin(), terms_.end());
  compiled_ = std::make_unique<CompiledTerms>(terms_);
  other_spellings_ = std::make_unique<CompactSearch>(terms_, written_replacements(plan));
  for (const std::u32string& t : terms_) {
    // A fullwidth term can stand in ASCII text in another spelling.
    const std::u32string key = compact_form(t);
    if (!key.empty() && std::all_of(key.begin(), key.end(), [](char32_t c) { return c < 0x80; })) ascii_terms_ = true;
  }
}

Masker::~Masker() = default;

std::u32string Masker::mask(std::u32string_view t) const { return mask(std::u32string(t)); }

std::u32string Masker::mask(std::u32string&& t) const {
  std::vector<std::size_t> replaced(terms_.size(), 0);
  replace_other_spellings(t, *other_spellings_, replacements_, categories_, run_, nullptr, &terms_);
  std::u32string out = apply_pairs_to(std::move(t), term_views_, replacements_, *compiled_, &replaced, nullptr, nullptr, &whole_);
  for (std::size_t k = 0; k < replaced.size(); ++k) run_.tally.add(row_of(categories_[k]).word, replaced[k]);
  replace_pii(out, run_);
  replace_other_spellings(out, *other_spellings_, replacements_, categories_, run_, nullptr);
  return out;
}

std::vector<std::u32string> Masker::mask_paragraphs(const std::vector<std::u32string>& paragraphs) const {
  // Where each paragraph starts in their text joined by line breaks, as the document's
  // text is read for the plan.
  std::vector<std::size_t> starts;
  std::u32string joined;
  for (const std::u32string& p : paragraphs) {
    if (!starts.empty()) joined += U'\n';
    starts.push_back(joined.size());
    joined += p;
  }
  struct Cut {
    std::size_t begin, end;  // in the paragraph
    std::u32string label;
  };
  std::vector<std::vector<Cut>> cuts(paragraphs.size());
  const auto paragraph_of = [&](std::size_t i) {
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), i) - starts.begin()) - 1;
  };
  if (paragraphs.size() > 1) {
    for (const PiiHit& h : find_pii(joined, run_.options.categories)) {
      const std::size_t first = paragraph_of(h.span.begin), last = paragraph_of(h.span.end - 1);
      if (first == last) continue;  // inside one paragraph: its own masking finds it
      const std::u32string_view item = std::u32string_view(joined).substr(h.span.begin, h.span.size());
      std::u32string whole;  // the item as one line: one code for all of its pieces
      for (char32_t c : item)
        if (c != U'\n' && c != U'\r') whole += c;
      for (std::size_t k = first; k <= last; ++k) {
        const std::size_t b = std::max(h.span.begin, starts[k]) - starts[k];
        const std::size_t e = std::min(h.span.end, starts[k] + paragraphs[k].size()) - starts[k];
        if (b >= e) continue;
        const std::u32string_view piece = std::u32string_view(paragraphs[k]).substr(b, e - b);
        cuts[k].push_back({b, e, mask_label(h.category, run_.options.style == MaskStyle::block ? piece : whole, run_)});
      }
      run_.tally.add(row_of(h.category).word, 1);
      run_.found.add(item, h.category);
    }
    // A planned term (a name) that a paragraph break cuts (社工呂⏎筱涵): each paragraph's
    // piece takes the term's replacement, so the surname is not left before a given
    // name masked alone. Places the patterns cut already are theirs.
    std::vector<CompactSearch::Hit> crossing;
    other_spellings_->for_each(joined, TextSource::text, [&](const CompactSearch::Hit& h) {
      if (paragraph_of(h.begin) != paragraph_of(h.end - 1)) crossing.push_back(h);
      return false;
    });
    std::sort(crossing.begin(), crossing.end(), [](const CompactSearch::Hit& a, const CompactSearch::Hit& b) {
      return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
    });
    std::size_t taken_to = 0;
    for (const CompactSearch::Hit& h : crossing) {
      if (h.begin < taken_to) continue;
      const std::size_t first = paragraph_of(h.begin), last = paragraph_of(h.end - 1);
      const auto overlaps = [&](std::size_t k, std::size_t b, std::size_t e) {
        return std::any_of(cuts[k].begin(), cuts[k].end(), [&](const Cut& c) { return b < c.end && c.begin < e; });
      };
      bool free = true;
      for (std::size_t k = first; k <= last && free; ++k) {
        const std::size_t b = std::max(h.begin, starts[k]) - starts[k];
        const std::size_t e = std::min(h.end, starts[k] + paragraphs[k].size()) - starts[k];
        free = b >= e || !overlaps(k, b, e);
      }
      if (!free) continue;
      taken_to = h.end;
      std::u32string label = replacements_[h.item];
      std::erase_if(label, [](char32_t c) { return c == U'\n' || c == U'\r'; });
      for (std::size_t k = first; k <= last; ++k) {
        const std::size_t b = std::max(h.begin, starts[k]) - starts[k];
        const std::size_t e = std::min(h.end, starts[k] + paragraphs[k].size()) - starts[k];
        if (b >= e) continue;
        cuts[k].push_back({b, e, run_.options.style == MaskStyle::block ? std::u32string(e - b, U'█') : label});
      }
      run_.tally.add(row_of(categories_[h.item]).word, 1);
    }
    for (std::vector<Cut>& c : cuts)
      std::sort(c.begin(), c.end(), [](const Cut& a, const Cut& b) { return a.begin < b.begin; });
  }
  std::vector<std::u32string> out;
  out.reserve(paragraphs.size());
  for (std::size_t k = 0; k < paragraphs.size(); ++k) {
    if (cuts[k].empty()) {
      out.push_back(mask(paragraphs[k]));
      continue;
    }
    // The pieces are replaced first, so the rest of the paragraph is masked as it would
    // be without them and nothing of them is left to be read as part of something else.
    std::u32string t;
    std::size_t last = 0;
    for (const Cut& c : cuts[k]) {
      t.append(paragraphs[k], last, c.begin - last);
      t += c.label;
      last = c.end;
    }
    t.append(paragraphs[k], last);
    out.push_back(mask(std::move(t)));
  }
  return out;
}

MarkedText Masker::mask_marked(std::u32string_view t) const {
  PieceTrack track;
  std::vector<std::size_t> replaced(terms_.size(), 0);
  std::u32string in(t);
  replace_other_spellings(in, *other_spellings_, replacements_, categories_, run_, &track, &terms_);
  std::u32string out = apply_pairs_to(std::move(in), term_views_, replacements_, *compiled_, &replaced, &track, &categories_, &whole_);
  for (std::size_t k = 0; k < replaced.size(); ++k) run_.tally.add(row_of(categories_[k]).word, replaced[k]);
  replace_pii(out, run_, &track);
  replace_other_spellings(out, *other_spellings_, replacements_, categories_, run_, &track);
  return track.finish(std::move(out));
}

std::u32string Masker::person(std::u32string_view value) const {
  const std::u32string_view who = strip(value);
  if (who.empty()) return std::u32string(value);
  if (!run_.options.categories.contains(Category::name)) return mask(value);
  std::u32string out = mask_label(Category::name, who, run_);
  if (out != value) run_.tally.add(row_of(Category::name).word, 1);
  return out;
}

bool Masker::may_change(std::string_view utf8) const {
  if (ascii_terms_) return true;
  int digits = 0;
  for (const char c : utf8) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '@') return true;
    if (c >= '0' && c <= '9' && ++digits >= 7) return true;
  }
  return false;
}

std::u32string replace_text(std::u32string_view t, const Plan& plan, Run& run) { return Masker(plan, run).mask(t); }

std::set<std::u32string> literal_targets(std::u32string_view text, const Plan& plan, const Options& options) {
  std::set<std::u32string> targets;
  for (const auto& p : plan) {
    if (!switched_off(p, options) && !p.term.empty()) targets.insert(p.term);
  }
  for (const PiiHit& h : find_pii(text, options.categories))
    if (h.span.size() >= 6) targets.emplace(text.substr(h.span.begin, h.span.size()));
  return targets;
}

void note_pattern_targets(std::u32string_view text, Run& run) {
  for (const PiiHit& h : find_pii(text, run.options.categories))
    if (h.span.size() >= 6) run.found.add(text.substr(h.span.begin, h.span.size()), h.category);
}

std::pair<std::u32string_view, std::u32string_view> split_extension(std::u32string_view name) {
  const std::size_t dot = name.rfind(U'.');
  if (dot == std::u32string_view::npos) return {name, {}};
  if (name.find_first_not_of(U'.') >= dot) return {name, {}};  // only leading dots
  return {name.substr(0, dot), name.substr(dot)};
}

std::u32string masked_file_name(std::u32string_view name, const Plan& plan, const Options& options) {
  if (!options.mask_file_names) return std::u32string(name);
  const auto [stem_view, ext] = split_extension(name);
  std::u32string stem(stem_view);
  // ID numbers, phone numbers and e-mail addresses, found as in text, whatever categories
  // the run masks: like a name, such a number in a file or folder name is read by anyone
  // who sees the name. They go first: an "OOO" glued before a number would hide it.
  std::set<Category> patterns;
  for (const CategoryRow& row : category_table())
    if (row.recogniser == Recogniser::patterns) patterns.insert(row.id);
  const std::vector<PiiHit> hits = find_pii(stem, patterns);
  for (auto h = hits.rbegin(); h != hits.rend(); ++h) stem.replace(h->span.begin, h->span.size(), U"OOO");
  // Addresses too, read as in text: a name such as 「臺北市大安區和平東路二段100號-家訪.docx」.
  // Longer ones first, so an address inside a longer one does not cut it.
  std::vector<std::u32string> addresses = detect_addresses(stem);
  std::stable_sort(addresses.begin(), addresses.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const std::u32string& a : addresses) stem = replace_all(stem, a, U"OOO");
  for (const auto& p : plan) {
    if (p.term.empty() || stem.find(p.term) == std::u32string::npos) continue;
    std::u32string by = !p.code || p.code->starts_with(U"［") ? std::u32string(U"OOO") : *p.code;
    if (p.kept_tail > 0 && p.kept_tail < p.term.size()) by += p.term.substr(p.term.size() - p.kept_tail);
    stem = replace_all(stem, p.term, by);
  }
  static const Regex separators(U"[-_\\s]+");
  const std::u32string probe = separators.replace(stem, [](std::u32string_view) { return U" "; });
  for (const std::u32string& nm : detect_names(probe))
    if (stem.find(nm) != std::u32string::npos) stem = replace_all(stem, nm, U"OOO");
  return stem + std::u32string(ext);
}

}  // namespace deid
