// redact_ocr: where given terms stand in an image. Each recognised line is rebuilt from
// its words (every character takes its word's box), each term is searched in it, and
// every hit becomes one rectangle in fractions of the image size, written as a box line.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ocr/image.h"
#include "ocr/recognize.h"

struct Pix;

namespace deid {

// The terms of a box terms file: UTF-8, lines ended by LF, CR LF or CR; each line
// stripped of Unicode white space; blank lines and lines starting with "#" skipped; a
// line holding "=" keeps only the part before its first "=" (stripped; skipped when
// empty). File order, repeats kept. Throws Error when the file cannot be read or is not
// valid UTF-8 throughout: boxes searched for no terms would mask nothing.
std::vector<std::u32string> load_box_terms(const std::filesystem::path& path);
// The same rules applied to a file's content (throws Error when it is not UTF-8).
std::vector<std::u32string> parse_box_terms(std::string_view bytes);

// Form labels whose value is blacked out whatever recognition made of it: in a line,
// from after "label:" (either colon) up to a stop word, a punctuation mark, the label
// before the next colon, or the line's end.
struct FormLabels {
  std::vector<std::u32string> labels;
  std::vector<std::u32string> stops;  // words that start the next field (性別, 年齡, …)
  bool ids = false;  // also black out ID numbers read with one look-alike (see detail::id_shapes)
};
// The form labels of a box terms file: its lines "#label<TAB>word" and "#stop<TAB>word"
// (comments to the terms reader, so a reader that knows no labels ignores them), in
// file order, and `ids` when it holds the line "#ids". Throws Error when the bytes are
// not UTF-8.
FormLabels parse_form_labels(std::string_view bytes);

// One row of Tesseract's word data (TSV).
struct WordRow {
  int block = 0, par = 0, line = 0, word = 0;
  long long left = 0, top = 0, width = 0, height = 0;
  std::string conf;  // as written; a value that is not a number counts as -1
  std::string text;  // UTF-8; empty for rows that are not words
};
// The rows of a TSV text (a header row, if present, and malformed rows are skipped).
std::vector<WordRow> parse_tsv(std::string_view tsv);

// "x0\ty0\tx1\ty1", each with four decimals.
std::string box_line(double x0, double y0, double x1, double y1);

// The rectangles (as box lines) of every hit of every term in the word data of one pass
// of a W x H image: the union of the word boxes of each hit of find_hits, as recognised
// (not grown over the ink: that needs the image). May hold duplicates. Throws nothing itself.
std::vector<std::string> boxes_from_data(const std::vector<WordRow>& rows, long long W, long long H,
                                          const std::vector<std::u32string>& terms);

namespace detail {
// A term's blanks dropped and every character folded (fullwidth forms, dashes, Kangxi
// radicals): the form in which terms and recognised lines are compared.
std::u32string compact_form(std::u32string_view s);
// One hit of a term in the word data: the union of the boxes of every word holding one
// of its characters, the union of all word boxes of its line, and the width its wide
// characters take at least (nine tenths of the line's height each).
struct Hit {
  PixelRect words, line;
  long long width = 0;
  // The hit starts (ends) a word with a letter or digit: the word's box may miss it.
  bool open_left = false, open_right = false;
};
// The hits of `terms` in the rows, compared on their compact forms, left to right without
// overlaps per term and line, in the lines as read without the words below confidence 30
// and as read with all words; each place (the words a hit covers) once. Then, where a
// term of three or more characters has no hit, the places that hold it with one character
// in three read wrongly, missing or added (recognition misreads a character or two of a
// name or an address far more often than it misplaces a line).
std::vector<Hit> find_hits(const std::vector<WordRow>& rows, const std::vector<std::u32string>& terms);
// The values of `labels` (see FormLabels) in the rows, each place once.
std::vector<Hit> find_label_values(const std::vector<WordRow>& rows, const std::vector<std::u32string>& labels,
                                   const std::vector<std::u32string>& stops);
// The labels an ID number follows in a form.
inline const std::vector<std::u32string> ID_LABELS = {U"身分證字號", U"身分證號碼", U"身分證號", U"身分證", U"統一證號"};
// The places [begin, end) in a line in compact form that hold a national ID or resident
// certificate number as recognition may read it: a letter and nine characters, of which
// at most one is a look-alike (0 for O, 1 for I or l, 5 for S, 8 for B, 2 for Z, and the
// other way round for the letter) or a stray mark inside it ($, ', .), not glued to a
// letter or digit before it or a digit after it. Such a place counts when, the look-alike mapped, the check digit is right,
// or when it follows one of ID_LABELS (a digit misread as another digit fails the check).
std::vector<std::pair<std::size_t, std::size_t>> id_shapes(std::u32string_view line);
// The ID numbers of id_shapes in the rows, each place once.
std::vector<Hit> find_id_shapes(const std::vector<WordRow>& rows);
// The rectangle to black out for a hit: its words' box stretched over its line's height,
// then grown over the ink that its edges cut through (grow_over_ink, at least to the
// hit's width), in `grey`.
PixelRect cover_ink(Pix* grey, const Hit& hit);
// The box lines (in a W x H image) for the terms that a pass's text holds but its word
// data `rows` places nowhere: every line whose words hold two neighbouring characters of
// such a term, across the whole width, or the whole image when none does.
std::vector<std::string> unplaced_terms(const std::string& pass_text, const std::vector<WordRow>& rows,
                                        const std::vector<std::u32string>& terms, long long W, long long H);
}  // namespace detail

// The passes of one recognition of `pix` (the image as recognised, not owned, not
// changed), each with its word data: run_passes, then PASS_LATIN_LINE over each run of
// neighbouring words of a line of the main pass that hold three or more Latin letters, an
// "@" or a letter beside six or more digits each, so an e-mail address or an ID number is
// read by both. Throws Error as run_passes, and when a second look fails.
PassOutputs read_passes(Pix* pix);

// The line find_boxes adds when it blacks out lines or the whole picture for a term that
// recognition read but placed in no word box (the place of the term is not known). It is
// no box line; the picture's report counts it.
inline constexpr std::string_view WHOLE_LINES_MARK = "#whole-lines";

// Every rectangle of `terms` and of the values of `labels` in the image file `img_path`,
// each once, as box lines in no particular order, then WHOLE_LINES_MARK when some of them
// are whole lines or the whole picture. Empty terms are dropped; with no term
// and no label left no recognition runs. Throws
// Error when the file is not an image it can read and when recognition fails (as
// recognize()). Never writes the image.
std::vector<std::string> find_boxes(const std::filesystem::path& img_path, const std::vector<std::u32string>& terms,
                                    const FormLabels& labels = {});

// One recognition of an image serving both tools, so an image is never recognised twice
// for its text and its boxes: text() is what recognize() gives for the same image, and
// boxes(terms) what find_boxes() gives.
class PageReading {
 public:
  // Recognises `pix` (not owned, not changed) with the passes of recognize(); throws
  // Error when recognition fails, as recognize() does.
  explicit PageReading(Pix* pix);
  const std::u32string& text() const { return text_; }
  // The boxes of `terms` and of the values of `labels`.
  std::vector<std::string> boxes(const std::vector<std::u32string>& terms, const FormLabels& labels = {}) const;

 private:
  PassOutputs passes_;
  PixPtr grey_;  // the image as 8-bit grey, where boxes are grown over the ink
  double factor_ = 1.0;  // recognition read the image enlarged by this factor
  long long width_ = 0, height_ = 0;
  std::u32string text_;
};

}  // namespace deid
