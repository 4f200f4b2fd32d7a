// Pictures drawn on the text pages of a PDF (a photographed ID card beside typed notes,
// a pasted screenshot). The text of a text page is redacted where it is written, but a
// name inside a picture on the same page is only pixels. Each such picture is taken as
// the page draws it, recognised (the pictures of a document on several threads), and
// its text joins the document's text before the plan is made; the hits found in it are
// then redacted on the page as areas in page space, so MuPDF paints them black and
// clears the image's own pixels beneath them: the pixels do not stay in the file.
// Internal to the PDF handler.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/plan_types.h"
#include "formats/mupdf.h"
#include "formats/pdf.h"

namespace deid::pdf {

class PagePictures {
 public:
  // Pictures are recognised and blacked out with `recognition` (its renders are PNG
  // files in a temporary folder of this object, removed with it).
  explicit PagePictures(const PageRecognition& recognition);
  ~PagePictures();

  // Takes every picture that `page` (the page at `index`) draws whose shorter side is
  // at least MIN_PICTURE_SIDE pixels, as 8-bit RGB. Throws Error when one cannot be
  // decoded.
  void collect(fz_context* c, fz_page* page, int index);
  // Recognises every picture collected, on `workers` threads. Throws Error naming the
  // page of the first picture (in collection order) whose recognition failed.
  void recognise(unsigned workers);
  // The recognised text of the pictures of page `index`, each picture's text after a
  // line end; "" when it has none.
  std::u32string text(int index) const;

  // What redact() did to a page: the areas, in page space, and whether every character
  // of the page outside them kept its text and position (when not, the page must be
  // written as its render, with the areas painted black).
  struct Redaction {
    std::vector<fz_rect> areas;
    bool kept = true;
    std::size_t whole_lines = 0;  // pictures blacked out by whole lines (no word box for an item)
  };
  // Blacks out in the pictures of page `index` the literal targets the plan finds in
  // their text: each hit's boxes become a redaction area (painted black, the image
  // pixels under it cleared) applied to `page` now. Throws Error when the box search
  // fails or the redaction cannot be applied.
  Redaction redact(fz_context* c, pdf_document* doc, pdf_page* page, int index, const Plan& plan,
                   const Options& options);

  std::size_t count() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace deid::pdf
