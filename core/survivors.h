// The search behind the check of every written output: does any item the run decided to
// mask in a document still stand somewhere in its masked copy? The items are the plan's
// terms (of the categories the run masks) and the pattern hits its masking replaced;
// they are looked for in the normalised form the detectors read, with blanks and line
// breaks left out, so a fullwidth, spaced or split spelling counts as the item. It
// searches only for what was decided, never detects anew: an item the user unticked is
// in no plan, and a word that merely looks like a name is not looked for.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/plan_types.h"
#include "core/run.h"

namespace deid {

class AhoCorasick;

// How far a text can be trusted to be text, and so how short an item may be and still
// count when found in it. Bytes of unknown meaning (a binary part read as UTF-8 or as
// UTF-16) spell a short item by chance now and then: there only items long enough not
// to (six characters of ASCII, two Han characters as UTF-8, three as UTF-16) count.
enum class TextSource { text, utf8_bytes, utf16_bytes };

class SurvivorSearch {
 public:
  // The items of `plan` whose category the run masks, and the run's found items.
  SurvivorSearch(const Plan& plan, const Run& run);
  ~SurvivorSearch();
  SurvivorSearch(SurvivorSearch&&) noexcept;
  SurvivorSearch& operator=(SurvivorSearch&&) = delete;

  bool empty() const { return keys_.empty(); }
  // The category word of an item found in `text` (read as coming from `source`), or
  // nothing when none is there. A term of the terms list without a category counts as
  // "自訂詞". Occurrences inside a replacement the run writes (a label such as "［電話］",
  // a code) are not survivors.
  std::optional<std::u32string> find(std::u32string_view text, TextSource source = TextSource::text) const;

 private:
  struct Shadow {
    std::size_t replacement;  // index into replacements_
    std::size_t offset;       // where the key stands in it
  };
  std::vector<std::u32string> keys_;
  std::vector<std::u32string> categories_;
  std::vector<bool> ascii_;
  std::vector<std::vector<Shadow>> shadows_;  // per key
  std::vector<std::u32string> replacements_;
  std::unique_ptr<AhoCorasick> search_;
};

// `s` as the search reads it: every character folded (fold_char), the left-out ones,
// line breaks and blanks dropped.
std::u32string compact_form(std::u32string_view s);

}  // namespace deid
