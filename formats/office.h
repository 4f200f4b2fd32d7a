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
#include <memory>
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
// properties (every value; the names of custom properties), its custom XML data (the
// values bound content controls show, bibliography sources), the targets of its external
// hyperlinks (read with their %-escapes decoded), the thumbnail (removed, with its
// relationship), the text metadata of its PNG and JPEG pictures (removed), and the text
// its pictures show (recognised, read with the rest and blacked out in the pictures:
// see formats/embedded_pictures.h).
class EmbeddedPictures;
class PackageExtras {
 public:
  // Reads the properties and the external links of the relationship files of `link_parts`,
  // and recognises the package's pictures (throws Error as EmbeddedPictures does).
  PackageExtras(const Package& package, const std::vector<std::string>& link_parts);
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

// `bytes` of a PNG or JPEG picture without its text metadata (PNG tEXt, zTXt, iTXt and
// eXIf chunks; JPEG comments and APP1 Exif/XMP and APP13 blocks); the bytes unchanged
// when they are neither, or cannot be walked.
std::string without_picture_text(std::string bytes);

// The internal relationships of `part` as (type, target part name), in the order of its
// relationships file; targets outside the package (external links) are left out.
std::vector<std::pair<std::string, std::string>> relationship_targets(const Package& package, const std::string& part);

// Removes the part `target` and the relationships pointing at it from the relationship
// file `rels`, and its content-type override.
void remove_part_and_relationship(Package& package, const std::string& rels, const std::string& target);

}  // namespace deid
