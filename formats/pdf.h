// PDF documents: every page is either a text page, redacted in place, or an image page
// (a scan, or a page with almost no text), rendered, recognised and written back as a
// blacked-out picture. One plan serves the whole document. The image pages of one
// document are rendered and recognised on several threads, each with its own MuPDF
// context and recognition engine; the output does not depend on the number of threads.
#pragma once
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/plan_types.h"
#include "core/run.h"
#include "formats/image.h"
#include "ocr/boxes.h"

namespace deid {

// The text of the PDF at `path` that a scan sees: each page's text in order, joined by
// "\n"; an image page gives the recognised text of its 200-dpi render. Throws Error when
// the file cannot be read as a PDF (not a PDF, damaged beyond repair, password). Never
// writes the file and belongs to no run; its renders live in a
// temporary folder that is removed before it returns.
std::u32string pdf_scan_text(const std::filesystem::path& path);

// How the image pages of a PDF are recognised (`ocr`: render path to text) and blacked
// out (`redact`: draws black boxes over the targets and the values of the form labels in
// the render file). Both are called from several threads at once.
struct PageRecognition {
  std::function<std::u32string(const std::filesystem::path& png)> ocr;
  std::function<Blackout(const std::filesystem::path& png, const std::set<std::u32string>& targets,
                         const FormLabels& labels)>
      redact;
};
// The recognition bridge: recognize_image_file and redact_image_file.
PageRecognition bridge_recognition();

// The number of threads that render and recognise the image pages of one document: the
// machine's cores, at least 1 and at most 4.
unsigned pdf_workers();

// mask_pdf with the recognition and the number of image-page threads given (1: one page
// after another on the calling thread). Returns the output path in the run's folder; the
// output is the same for every number of threads. Throws Error (no output left) when the
// input cannot be read, a page cannot be rendered, `redact` throws, or the save fails.
// Never writes `src`. The temporary folder of the renders is removed before it returns.
std::filesystem::path mask_pdf_with(const std::filesystem::path& src, const std::string& outbase, const Terms& terms,
                                    Run& run, const PageRecognition& recognition, unsigned workers);

// The handler for ".pdf" (its row is in the format table):
// mask_pdf_with(src, outbase, terms, run, bridge_recognition(), pdf_workers()).

}  // namespace deid
