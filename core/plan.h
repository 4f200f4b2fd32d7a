// The replacement plan and the three masking moves every format handler makes: build a
// plan for the document's whole text, apply it to each piece of text (or turn it into
// literal targets to black out), and mask the output file name.
#pragma once
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.h"
#include "core/plan_types.h"
#include "core/run.h"

namespace deid {

struct CompiledTerms;
class CompactSearch;

// One replaced piece of a masked text: where its replacement stands in the masked text,
// where the characters it replaced stood in the original, and the category it was
// masked as (a free code counts as a name). A deletion is a piece of length 0.
struct MaskedPiece {
  std::size_t begin = 0, end = 0;                    // in the masked text
  std::size_t original_begin = 0, original_end = 0;  // in the original text
  Category category = Category::name;
};
// A masked text with its replaced pieces, in text order and disjoint. Every character
// outside the pieces is an original character, in the original order.
struct MarkedText {
  std::u32string text;
  std::vector<MaskedPiece> pieces;
};

// The plan for a document whose whole text is `text`: the user's terms, the detected
// names, addresses and identifiers (identifiers.h) of the categories switched on (unless
// only configured terms are wanted), and the given names of full names.
Plan make_plan(std::u32string_view text, const Terms& terms, const Options& options);

// `t` masked by the plan, pair after pair, then by the ID, phone and e-mail patterns of
// the run's categories, then wherever a term still stands in a spelling the check of the
// output reads as the term (spaced, broken over a line, with an invisible character inside). In the "code" style it hands out the run's codes to the plan's names.
std::u32string replace_text(std::u32string_view t, const Plan& plan, Run& run);

// A plan made ready to mask many pieces of one document: every pair's replacement is
// worked out once (handing out codes in plan order, as replace_text does) and the terms
// are compiled for one-pass search. mask(t) gives what replace_text(t, plan, run) gives.
// Keeps no reference to `plan`; keeps a reference to the run, whose tally counts every
// replacement made.
class Masker {
 public:
  Masker(const Plan& plan, Run& run);
  ~Masker();
  std::u32string mask(std::u32string_view t) const;
  // The same for a text that is not needed afterwards: it is masked in its own storage
  // where it can be, so a large text is not held twice more often than needed.
  std::u32string mask(std::u32string&& t) const;
  // The masked texts of consecutive paragraphs (of a document masked one paragraph at a
  // time): each as mask() gives it, except that an ID, phone number or e-mail address
  // that the patterns read across the break between two of them (a number hard-wrapped
  // into the next paragraph) is masked in each of them at exactly its own characters,
  // and counted once.
  std::vector<std::u32string> mask_paragraphs(const std::vector<std::u32string>& paragraphs) const;
  // What mask(t) gives, with every replaced piece marked: how a preview shows the hits.
  MarkedText mask_marked(std::u32string_view t) const;
  // A field that holds only a person (an author, a reviewer, initials): its whole value
  // is that person's name whether or not the plan knows it, so it becomes the name's
  // replacement in the run's style (counted as one name). A blank value stays; with the
  // category "姓名" switched off it is masked as any text.
  std::u32string person(std::u32string_view value) const;
  // False when mask(t) cannot change `t`: ASCII text without "@" and with fewer than 7
  // digits (shorter than any ID, phone number or e-mail address the patterns take),
  // while no term of the plan is ASCII. A cheap test before masking many small values.
  bool may_change(std::string_view utf8) const;
  // The run whose plan this masks (its counts go there).
  Run& run() const { return run_; }

 private:
  Run& run_;
  std::vector<std::u32string> terms_;  // empty for a pair whose category is switched off
  std::vector<std::u32string_view> term_views_;
  std::vector<std::u32string> replacements_;
  std::vector<Category> categories_;  // each pair's category, for the run's tally
  std::vector<bool> whole_;           // each pair's term counts only as a whole token
  std::unique_ptr<CompiledTerms> compiled_;
  std::unique_ptr<CompactSearch> other_spellings_;  // the terms in any spelling, as the output check reads them
  bool ascii_terms_ = false;  // some term is all ASCII
};

namespace detail {
// Step one of replace_text alone: each pair's term replaced, left to right without
// overlaps, in the text as the earlier pairs left it; `replacements[i]` replaces
// `terms[i]`, and an empty term is skipped. Near-linear in the text.
std::u32string apply_pairs(std::u32string_view t, const std::vector<std::u32string_view>& terms,
                           const std::vector<std::u32string>& replacements);
// The same with the terms already compiled (from exactly `terms`).
std::u32string apply_pairs(std::u32string_view t, const std::vector<std::u32string_view>& terms,
                           const std::vector<std::u32string>& replacements, const CompiledTerms& compiled);
}  // namespace detail

// The literal strings to black out in an image or PDF page whose text is `text`.
std::set<std::u32string> literal_targets(std::u32string_view text, const Plan& plan, const Options& options);

// Records in the run's found items the ID, phone and e-mail hits of `text` that
// literal_targets makes targets of, so that the written output is checked for them too.
void note_pattern_targets(std::u32string_view text, Run& run);

// The masked file name: plan terms found in the stem become "OOO" (or their free code),
// then detected names become "OOO"; the extension stays. Unchanged when file-name
// masking is off. The result may hold any character a code holds (see safe_file_name).
std::u32string masked_file_name(std::u32string_view name, const Plan& plan, const Options& options);

// The stem and the extension of a file name; the extension starts at the last "." and is
// empty when there is none or every dot stands at the start of the name.
std::pair<std::u32string_view, std::u32string_view> split_extension(std::u32string_view name);

}  // namespace deid
