// Pictures stored inside a document: a photographed ID card, a scanned form or a
// screenshot pasted into a Word document, slide or sheet. Each raster picture is
// recognised like an image file, its text joins the document's text before the plan is
// made (so a name that stands only in a picture is found, and the document's names are
// found in the picture), and what masking changes in that text is blacked out in the
// picture, which is written back in its own format at its own pixel size.
//
// Recognition is the slow step, so the pictures of a document are recognised on several
// threads at once (each thread has its own engine); the blacking out reuses the word
// boxes of that one recognition.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/plan.h"
#include "formats/package.h"

struct Pix;

namespace deid {

struct TextSink;

// Pictures whose shorter side is below this many pixels are not read. Chinese
// characters need about 12 pixels of height to be legible at all (the smallest CJK
// bitmap fonts are 12 pixels), so a smaller picture cannot hold a name or number a
// reader could see; it is an icon, a bullet or a line, and recognising the many such
// pictures of a presentation would only cost time.
inline constexpr int MIN_PICTURE_SIDE = 12;

// How a picture part is stored, by its name's extension.
enum class PictureFormat { none, png, jpeg, gif, bmp, tiff, webp, jp2, vector };
// The format of the part `name` (case ignored): none for a part that is no picture;
// vector for drawings (EMF, WMF and their compressed forms, SVG, PICT, EPS).
PictureFormat picture_format(std::string_view name);

// The number of frames (pages, animation frames) of a picture of `format`: counted for
// GIF, TIFF and WebP, 1 for the others; 0 when the bytes cannot be walked.
int picture_frames(std::string_view bytes, PictureFormat format);

// `rgb` (8-bit RGB) encoded as `format` (a raster format): JPEG at quality 95, TIFF
// with lossless compression, WebP lossless, GIF with a palette of at most 256 colours;
// no text comment is written (the one `rgb` holds is dropped). Throws Error when it
// cannot be encoded.
std::string encode_picture(Pix* rgb, PictureFormat format);

// The number of threads that recognise the pictures of one document: the machine's
// cores, at least 1 and at most 4.
unsigned picture_workers();

// What reading a package's pictures took, for the timing figures.
struct PictureStats {
  std::size_t recognised = 0;              // pictures read
  std::chrono::duration<double> elapsed{};  // wall time of reading them all
};

// The pictures of an Office package: every part with a picture extension but the
// package thumbnail (which the masked copy leaves out).
class EmbeddedPictures {
 public:
  // Decodes every raster picture and recognises each whose shorter side is at least
  // MIN_PICTURE_SIDE, on `workers` threads (in this process, or in recognition children
  // when DEID_OCR / DEID_REDACT say so). Throws Error naming the part when a picture
  // cannot be decoded or recognised. Vector pictures and pictures of several frames are
  // only noted: see mask(). Never changes `package`.
  explicit EmbeddedPictures(const Package& package, unsigned workers = picture_workers());
  ~EmbeddedPictures();
  EmbeddedPictures(EmbeddedPictures&&) noexcept;

  // Adds the recognised text of each picture that holds any to `sink`, in part order.
  void text(TextSink& sink) const;

  // For each recognised picture: what `masker` changes in its text is blacked out (each
  // hit's words, from the word boxes of its recognition) and the picture is written
  // back into `package` in its own format at its own size (a PNG keeps its alpha
  // channel, the painted pixels opaque). A picture without a hit keeps its bytes.
  // Throws Error when the package holds a vector picture or a picture of several frames
  // (only a first frame could be read, so the picture cannot be shown to hold no
  // personal data), when a hit's boxes cannot be found (child mode) or the picture
  // cannot be written.
  void mask(Package& package, const Masker& masker);

  PictureStats stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

namespace detail {
// The stretches of `text` that masking changed into `masked`, each cut at line ends and
// stripped of blanks; empty pieces left out. These are what is blacked out in a picture.
std::vector<std::u32string> changed_stretches(std::u32string_view text, std::u32string_view masked);
// Runs `job(i)` for i in [0, count) on the threads of the calling thread's WorkPool (a
// run's), else on `workers` threads of its own, the calling thread being one of them.
// The first error in index order is thrown once every job is done, so the outcome does
// not depend on the timing.
void for_each_index(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& job);
}  // namespace detail

}  // namespace deid
