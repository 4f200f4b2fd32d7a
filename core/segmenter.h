// The word segmenter with part-of-speech tags that name detection asks for person
// names ("nr", "nrfg"). Name detection only sees this interface; the implementation
// behind it loads its data once, on first use, and may be absent.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace deid {

// One word of a segmented text: the code-point span [begin, end) of the text that was
// passed in, and its part-of-speech tag ("nr", "ns", "v", ...).
struct TaggedWord {
  std::size_t begin = 0, end = 0;
  std::string tag;
};

// The words of `text`, in text order, covering it without gaps. Empty when no segmenter
// data is available (callers check segmenter_available() first and fail the file);
// throws Error when segmenting the text fails, so no name is quietly left unlooked-for.
// Prints nothing, and may be called from several threads at once.
std::vector<TaggedWord> segment(std::u32string_view text);

// The segmenter's dictionary entry of a word: how often its corpus holds the word, and
// the word's tag. Count 0 and an empty tag when the word is not in the dictionary or no
// segmenter is available (a run checks that before it detects names). A lookup that fails
// throws, as segment() does: the file fails rather than its names being judged without it.
struct DictionaryEntry {
  double count = 0;
  std::string tag;
};
DictionaryEntry dictionary_entry(std::u32string_view word);

// True when a segmenter is available (its data was found and loads).
bool segmenter_available();
// Where the data was looked for and why it did not load (for the message that tells the
// user how to repair the installation); empty when it loaded. Never throws.
std::string segmenter_problem();

}  // namespace deid
