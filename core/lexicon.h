// The fixed word lists and character sets of name and address detection, tuned to
// Traditional Chinese case records. Read-only after start-up; safe from any thread.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace deid {

// A set of characters built from a string (a character that occurs twice counts once).
class CharSet {
 public:
  explicit CharSet(std::u32string_view chars);
  bool contains(char32_t c) const;
  // True when some character of s is in the set.
  bool any_of(std::u32string_view s) const;
  std::size_t size() const { return chars_.size(); }

 private:
  std::u32string chars_;  // sorted, distinct
};

using WordSet = std::set<std::u32string, std::less<>>;

extern const CharSet SURNAME;                      // 116 common one-character surnames
extern const CharSet RARE_SURNAME;                 // the rarer ones
extern const std::vector<std::u32string> TITLES;   // titles that follow or precede a name, never part of it
extern const CharSet TITLE_SURNAME_STOP;           // surnames that are everyday words before a title (向老師)
extern const std::vector<std::u32string> ROLE_LABELS;  // words a name follows (姓名, 個案, 家長, 證人 ...)
extern const std::vector<std::u32string> COMPOUND; // 36 two-character surnames, in order
extern const std::vector<std::u32string> TW_COMPOUND;  // two-character surnames of Taiwan (張簡, 范姜)
// True when `two` is a two-character surname of either list.
bool two_character_surname(std::u32string_view two);
extern const CharSet GIVEN_STOP;                   // characters never found in a given name
extern const CharSet BAD_START;                    // characters that never begin a name
extern const WordSet NER_STOP;                     // words that look like names but are not
extern const WordSet MISTAGGED_NAMES;              // ordinary words the segmenter's dictionary tags as names
extern const WordSet FIELD_WORDS;                  // form field words
extern const std::vector<std::u32string> NAME_FIELD_WORDS;  // field words that never occur inside a name
extern const std::vector<std::u32string> NAME_LABELS;       // form labels followed by a name, in order
extern const CharSet PLACE_TAIL;                  // characters that end a place name
extern const CharSet NUMERAL_CHARS;                      // numerals that may stand before a place tail

}  // namespace deid
