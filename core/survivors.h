// The search behind the check of every written output: does any item the run decided to
// mask in a document still stand somewhere in its masked copy? The items are the plan's
// terms (of the categories the run masks) and the pattern hits its masking replaced;
// they are looked for in the normalised form the detectors read, with blanks and line
// breaks left out, so a fullwidth, spaced or split spelling counts as the item. It
// searches only for what was decided, never detects anew: an item the user unticked is
// in no plan, and a word that merely looks like a name is not looked for.
#pragma once
#include <functional>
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

// Items looked for in the form the detectors read (compact_form): a fullwidth, spaced,
// split or invisibly broken spelling of an item counts as the item. What both the
// masking and the check of its output look for, so that masking covers every place the
// check finds: a place found here is masked or makes the output fail, never neither.
class CompactSearch {
 public:
  // `items` in any spelling; an item of fewer than two characters when compacted is no
  // item, and of items with one compacted form only the first is reported. `replacements`
  // are the texts masking writes: an item standing inside one of them (a name that is
  // part of a label such as "［電話］", a code) is not found there.
  CompactSearch(const std::vector<std::u32string>& items, std::vector<std::u32string> replacements);
  ~CompactSearch();
  CompactSearch(CompactSearch&&) noexcept;
  CompactSearch& operator=(CompactSearch&&) = delete;

  bool empty() const { return keys_.empty(); }
  struct Hit {
    std::size_t item;        // index into the items given
    std::size_t begin, end;  // in the text searched: its first character to just after its last
  };
  // Every place an item stands in `text` (read as coming from `source`), overlapping ones
  // included, in order of their end; `f` returns true to stop.
  void for_each(std::u32string_view text, TextSource source, const std::function<bool(const Hit&)>& f) const;
  std::optional<Hit> first(std::u32string_view text, TextSource source = TextSource::text) const;

 private:
  struct Shadow {
    std::size_t replacement;  // index into replacements_
    std::size_t offset;       // where the key stands in it
  };
  std::vector<std::u32string> keys_;
  std::vector<std::size_t> items_;  // per key, the item it stands for
  std::vector<bool> ascii_;
  std::vector<std::vector<Shadow>> shadows_;  // per key
  std::vector<std::u32string> replacements_;
  std::unique_ptr<AhoCorasick> search_;
};

// What masking writes in place of an item, whatever the run's style: the labels of every
// category in both bracket forms (Big5 text has no "［"), the short codes, and the codes of
// `plan`'s own pairs.
std::vector<std::u32string> written_replacements(const Plan& plan);

class SurvivorSearch {
 public:
  // The items of `plan` whose category the run masks, and the run's found items.
  SurvivorSearch(const Plan& plan, const Run& run);

  bool empty() const { return search_.empty(); }
  // The category word of an item found in `text` (read as coming from `source`), or
  // nothing when none is there. A term of the terms list without a category counts as
  // "自訂詞". Occurrences inside a replacement the run writes (a label such as "［電話］",
  // a code) are not survivors.
  std::optional<std::u32string> find(std::u32string_view text, TextSource source = TextSource::text) const;

 private:
  std::vector<std::u32string> categories_;  // per item of search_
  CompactSearch search_;
};

// `s` as the search reads it: every character folded (fold_char), the left-out ones,
// line breaks and blanks dropped.
std::u32string compact_form(std::u32string_view s);

}  // namespace deid
