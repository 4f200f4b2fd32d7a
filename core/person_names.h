// Person names found with the word segmenter's help, on the normalised view of a text.
// A name is taken where the text says a person is meant: after a label or role word
// (姓名：, 個案, 家長, 證人 ...), next to a title (老師, 醫師, 先生 ...), as a chat
// speaker, in a name column of a table, or where the segmenter tags a name that starts
// with a surname. Its length follows the segmenter's word boundaries, so a name never
// takes in the first character of the next word, and ordinary words, places and
// organisations (by their dictionary frequency, the gazetteer and what follows them)
// are left alone unless a label or title says otherwise.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/normal_text.h"
#include "core/segmenter.h"

namespace deid {

// The end of the piece of `text` that starts at `from` and is segmented on its own, so
// that the words of a large text are never all held at once: at least 64 Ki characters,
// cut after a line end (or, in a very long line, after a character the segmenter takes
// as a word of its own). The segmenter cuts there itself, so the pieces give the words
// the whole text gives.
std::size_t segment_piece_end(std::u32string_view text, std::size_t from);

// The names of `view` (a normalised view) as strings of the view, each distinct, in
// order of first occurrence. Needs the segmenter: without it, nothing; throws Error
// when the segmenter fails on a piece of the text (its names could not be found).
std::vector<std::u32string> person_names(std::u32string_view view);

// The same names, and the persons called by surname and title (王先生, 林醫師) with the
// length of the title, which stays visible when the surname is masked.
struct TitledMention {
  std::u32string term;
  std::size_t title_size = 0;
};
struct PersonFindings {
  std::vector<std::u32string> names;
  std::vector<TitledMention> titled;
};
PersonFindings find_persons(std::u32string_view view);

// True when the given name of a full name found in document `text` may be masked
// wherever it stands alone: not a place, and not used in the document as the name of a
// road, place or organisation (和平 of 王和平 stays in 和平東路).
bool given_name_pair_ok(std::u32string_view given, std::u32string_view text);

}  // namespace deid
