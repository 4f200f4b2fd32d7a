// The replacement plan and the three masking moves every format handler makes: build a
// plan for the document's whole text, apply it to each piece of text (or turn it into
// literal targets to black out), and mask the output file name.
#pragma once
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/plan_types.h"

namespace deid {

struct CompiledTerms;

// The plan for a document whose whole text is `text`: the configured pairs, the detected
// names and addresses (unless OPTIONS.only_config), and the given names of full names;
// distinct non-empty terms, longest first, configured pairs winning over detected ones.
Plan all_pairs(std::u32string_view text, const Plan& config);

// `t` masked by the plan, pair after pair, then by the ID, phone and e-mail patterns of
// the categories switched on. In the "code" style it hands out codes to the plan's names.
std::u32string replace_text(std::u32string_view t, const Plan& pairs);

// A plan made ready to mask many pieces of one document: every pair's replacement is
// worked out once (handing out codes in plan order, as replace_text does) and the terms
// are compiled for one-pass search. mask(t) gives what replace_text(t, pairs) gives.
// Reads OPTIONS; keeps no reference to `pairs`.
class Masker {
 public:
  explicit Masker(const Plan& pairs);
  ~Masker();
  std::u32string mask(std::u32string_view t) const;

 private:
  std::vector<std::u32string> terms_;  // empty for a pair whose category is switched off
  std::vector<std::u32string_view> term_views_;
  std::vector<std::u32string> replacements_;
  std::unique_ptr<CompiledTerms> compiled_;
};

// Step one of replace_text alone: each pair's term replaced, left to right without
// overlaps, in the text as the earlier pairs left it; `replacements[i]` replaces
// `pairs[i].term`, and a pair with an empty term is skipped. Near-linear in the text.
std::u32string _apply_pairs(std::u32string_view t, const std::vector<std::u32string_view>& terms,
                            const std::vector<std::u32string>& replacements);
// The same with the terms already compiled (from exactly `terms`).
std::u32string _apply_pairs(std::u32string_view t, const std::vector<std::u32string_view>& terms,
                            const std::vector<std::u32string>& replacements, const CompiledTerms& compiled);

// The literal strings to black out in an image or PDF page whose text is `text`.
std::set<std::u32string> literal_targets(std::u32string_view text, const Plan& pairs);

// The masked file name: plan terms found in the stem become "OOO" (or their free code),
// then detected names become "OOO"; the extension stays. Unchanged when file-name
// masking is off. The result may hold any character a code holds (see safe_file_name).
std::u32string deid_filename(std::u32string_view name, const Plan& pairs);

// The stem and the extension of a file name; the extension starts at the last "." and is
// empty when there is none or every dot stands at the start of the name.
std::pair<std::u32string_view, std::u32string_view> split_extension(std::u32string_view name);

}  // namespace deid
