// What the three Office formats share above the package layer: masking a paragraph run
// by run, the DrawingML text of shapes, charts and diagrams, and the places around the
// content that every package may carry (document properties, link targets, the
// thumbnail, picture metadata).
//
// The run rule: a paragraph is read as a row of pieces, each a run's text or a fixed
// mark (a tab, a line break); the masker works on their joined text, and the masked text
// is laid back onto the pieces by aligning it with the old text. What did not change
// stays in the piece it was in; a hit's replacement goes into the first piece the hit
// touches and the hit's characters leave the others; fixed marks never move. So each
// run keeps its own formatting, and a run no hit touches keeps its text exactly.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "core/plan.h"
#include "formats/package.h"

namespace deid {

// The text of a document's places joined by LF, as the plan and the scan read it.
struct TextSink {
  std::u32string text;
  bool first = true;
  void add(std::u32string_view piece) {
    if (!first) text += U'\n';
    text += piece;
    first = false;
  }
};

// One piece of a paragraph: the text of a run (or of one text element of it), or a
// fixed mark that reads as `text` and is never rewritten.
struct TextPiece {
  std::u32string text;
  bool fixed = false;
};

// The new texts of `pieces`, given that their joined text masks to `masked`: one entry
// per piece, a fixed piece keeping its text. Pieces no hit touches keep their text. The
// new texts joined give `masked`, except that fixed marks a hit covered stay in place.
std::vector<std::u32string> spread_masked(const std::vector<TextPiece>& pieces, std::u32string_view masked);

namespace detail {
// A stretch where two texts differ: old[old_begin, old_end) became new[new_begin, new_end).
struct Edit {
  std::size_t old_begin, old_end, new_begin, new_end;
};
// The stretches where `after` differs from `before`, in order, separated by common
// characters: a shortest alignment of the two texts, found in linear space. When the
// texts are so far apart that aligning them would take long (tens of millions of
// steps), the middle from the first to the last difference is one edit.
std::vector<Edit> text_edits(std::u32string_view before, std::u32string_view after);
}  // namespace detail

// Calls `f` on every element under `root`, `root` included, in document order.
void each_element(pugi::xml_node root, const std::function<void(pugi::xml_node)>& f);

// Sets the text of an XML element, marking blanks at either end as preserved.
void set_element_text(pugi::xml_node element, std::u32string_view text);

// The text of the attribute, masked in place; true when it changed.
bool mask_attribute(pugi::xml_attribute a, const Masker& masker);
// The element's text (its first text node), masked in place; true when it changed.
bool mask_element_text(pugi::xml_node element, const Masker& masker);

// Attributes that hold a person's words in any Office part: authors and their initials,
// alternative text and titles of pictures and shapes, tooltips, hyperlink target frames
// (where converters put a tooltip), field instructions, user ids and display names.
bool is_personal_attribute(pugi::xml_node element, pugi::xml_attribute a);
// The name a program gives a picture or shape ("Picture 2", or the picture's file name):
// masked with the rest, but not read into the plan (it is an identifier, not text).
bool is_object_name(pugi::xml_node element, pugi::xml_attribute a);

// A field that holds only a person, whose whole value is masked as a name
// (Masker::person): authors (of comments, tracked changes, the people list) and their
// initials, the names of comment authors and of the persons of threaded comments, the
// user who shares a workbook.
bool is_person_field(pugi::xml_node element, pugi::xml_attribute a);
// The attribute masked by its kind: a person field whole, any other value by the masker;
// true when it changed.
bool mask_field(pugi::xml_node element, pugi::xml_attribute a, const Masker& masker);

// --- the sweep ----------------------------------------------------------------------------
// Beside the places a handler knows, every XML part of a package holds values the next
// program may show: a watermark's WordArt string, a document variable, a form field's
// default, a content control's tag, a section's name, a cached cell of an external link.
// The sweep reads and masks every attribute value, text node and XML comment of a part,
// except values that are structure (see is_structural_attribute) and the elements whose
// text the part's handler masks with its own rule (a run's text, a formula).

// Whether an attribute is structure, never text: namespace declarations, markup
// compatibility lists, relationship ids, revision ids, GUIDs, font names (a font name
// read into the plan could be taken for a person's name and masked), CSS styles, sheet
// names (renamed with their references by the workbook's handler), the names of defined
// names and tables (which formulas use, and which allow no label's brackets).
bool is_structural_attribute(pugi::xml_node element, pugi::xml_attribute a);

// What the handler of a part masks itself, so the sweep leaves it alone.
struct SweepRule {
  std::set<std::string> handled_text;  // qualified names of the elements whose text the handler masks
  bool handled_persons = false;        // the handler masked its person fields (Masker::person)
};
// Adds the swept values of `root` that hold any non-ASCII character to `sink` (the rest
// can hold no name; the patterns find IDs, phones and e-mails when masking).
void sweep_text(pugi::xml_node root, const SweepRule& rule, TextSink& sink);
// Masks the swept values of `root`; true when anything changed.
bool sweep_mask(pugi::xml_node root, const SweepRule& rule, const Masker& masker);

// The parts a handler reads itself: those it masks with a rule of its own (swept beside
// it with that rule), and those it covers wholly (the sweep leaves them: a workbook's
// sheets and shared strings, where every value is a cell the handler knows).
struct OwnedParts {
  std::map<std::string, SweepRule> swept;
  std::set<std::string> skipped;
};

// DrawingML text in a part (shapes, table cells, notes, charts, diagrams, modern
// comments): every a:p paragraph with its runs (a:r, a:fld) and line breaks (a:br), the
// cached text values of charts (c:v under a text cache or a series name), and the
// personal attributes of every element. Empty paragraphs are left out. `a` is the part's DrawingML prefix ("a:").
void drawing_text(pugi::xml_node root, const std::string& a, TextSink& sink);
// Masks what drawing_text reads, paragraph by paragraph with the run rule; true when
// anything changed.
bool mask_drawing(pugi::xml_node root, const std::string& a, const Masker& masker);
// The DrawingML prefix of a part ("a:" when the root does not bind it).
std::string drawing_prefix(const pugi::xml_document& doc);

// The places around the content of a package: its core, extended and custom document
// properties (every value; the names of custom properties; the author, the last editor
// and the manager masked whole as names), its custom XML data (the values bound content
// controls show, bibliography sources), the targets of every relationship that points
// outside the package (hyperlinks, linked files and templates, external workbooks: read
// with their %-escapes decoded), every other XML part by the sweep, the thumbnail
// (removed, with its relationship), the text metadata of its PNG, JPEG, GIF and TIFF
// pictures (removed or blanked), the data of OLE objects (blanked: see
// blank_ole_objects), and the text its pictures show (recognised, read with the rest and
// blacked out in the pictures: see formats/embedded_pictures.h).
class EmbeddedPictures;
class PackageExtras {
 public:
  // Reads the properties, the external links and the swept parts (every XML part but
  // the skipped ones, those of `owned.swept` with their rule), and recognises the
  // package's pictures (throws Error as EmbeddedPictures does, or when a part is not
  // well-formed XML).
  PackageExtras(const Package& package, OwnedParts owned);
  ~PackageExtras();
  PackageExtras(PackageExtras&&) noexcept;
  // Adds every piece of text to `sink`.
  void text(TextSink& sink) const;
  // Writes the masked properties and links into `package`, blacks out the hits in its
  // pictures, removes the thumbnail and picture text metadata.
  void mask(Package& package, const Masker& masker);

 private:
  struct Part;
  std::vector<std::unique_ptr<Part>> parts_;
  OwnedParts owned_;
  std::vector<std::string> swept_;  // the parts the sweep masks, in package order
  std::u32string swept_text_;       // their text, read when opened
  std::unique_ptr<EmbeddedPictures> pictures_;
};

// A Word document, workbook or presentation stored inside another (an embedded object's
// package, the workbook behind a chart, a Word document's altChunk): read and masked
// with its own format's model and the outer document's plan.
class EmbeddedDocument {
 public:
  virtual ~EmbeddedDocument() = default;
  // Adds the text of every place of the document to `sink`.
  virtual void text(TextSink& sink) const = 0;
  // The document's package with every place masked, written to `out`.
  virtual void save_masked(const Masker& masker, const std::filesystem::path& out) = 0;
};

// How deep documents may be embedded in one another; a deeper one fails the file.
inline constexpr int MAX_EMBEDDING_DEPTH = 3;

// The openers of the three formats, for a copy of an embedded part at `path`; `depth`
// is how deep it is embedded (1 for a part of the file itself). Throw Error when the
// part is not a readable document of that format.
std::unique_ptr<EmbeddedDocument> open_embedded_docx(const std::filesystem::path& path, int depth);
std::unique_ptr<EmbeddedDocument> open_embedded_pptx(const std::filesystem::path& path, int depth);
std::unique_ptr<EmbeddedDocument> open_embedded_xlsx(const std::filesystem::path& path, int depth);

// The Office documents embedded in a package: every part whose name ends in .docx,
// .docm, .dotx, .xlsx, .xlsm, .pptx, .pptm or .ppsx, opened from a copy in a temporary
// folder. Throws Error when one cannot be read, or they nest deeper than
// MAX_EMBEDDING_DEPTH.
class Embeddings {
 public:
  Embeddings(const Package& package, int depth);
  ~Embeddings();
  Embeddings(Embeddings&&) noexcept;
  void text(TextSink& sink) const;
  // Replaces each embedded part with its masked package.
  void mask(Package& package, const Masker& masker);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `bytes` of a picture without its text metadata: PNG tEXt, zTXt, iTXt and eXIf chunks;
// JPEG comments and APP1 Exif/XMP and APP13 blocks; GIF comment and plain-text blocks
// and application blocks other than the animation loop (XMP); and in a TIFF every text
// field (image description, artist, software, copyright and the like, in every
// directory), XMP, IPTC and Photoshop blocks, user comments, Windows' title, comment,
// author, keywords and subject fields and GPS position, each overwritten with zeros in
// place so the picture keeps its layout. The bytes unchanged when they are none of these,
// or cannot be walked.
std::string without_picture_text(std::string bytes);

// An OLE compound file that holds nothing: what an embedded object's data becomes.
std::string empty_compound_file();
// The OLE objects of a package (embedded objects and ActiveX controls stored in the
// binary form, ".bin"): their data is in formats this program cannot read (an Excel 97
// sheet, a PDF, an equation, a packaged file), so it cannot be masked, and is replaced
// by an empty compound file. The document stays valid and its object keeps its place and
// preview picture (masked like every picture); opening the object shows nothing.
void blank_ole_objects(Package& package);

// The internal relationships of `part` as (type, target part name), in the order of its
// relationships file; targets outside the package (external links) are left out.
std::vector<std::pair<std::string, std::string>> relationship_targets(const Package& package, const std::string& part);

// Removes the part `target` and the relationships pointing at it from the relationship
// file `rels`, and its content-type override.
void remove_part_and_relationship(Package& package, const std::string& rels, const std::string& target);

}  // namespace deid
