// Pictures on PDF text pages. A device run over the page's contents meets every image
// with the matrix that places it; the image is decoded at its own pixel size, so its
// boxes map back to the page through that matrix. The box search paints the hits black
// on a copy of the picture; the rectangles of pixels it turned black are the hits' areas.
#include "formats/page_pictures.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <new>

#include "base/error.h"
#include "base/files.h"
#include "base/temp_folder.h"
#include "core/plan.h"
#include "formats/embedded_pictures.h"
#include "formats/image.h"
#include "formats/pdf_pages.h"
#include "ocr/image.h"

namespace deid::pdf {

namespace fs = std::filesystem;

namespace {

// The images a page draws, kept (fz_keep_image) with their matrices.
struct PictureProbe {
  // Must stay the first member: the device is allocated at the size of the whole probe, and
  // take_image casts the fz_device pointer back to the probe.
  fz_device super;
  // Points at the local vector of the collect() call that runs the device.
  std::vector<std::pair<fz_image*, fz_matrix>>* found;
  // Set instead of letting bad_alloc leave the C callback; collect() throws it once the device is
  // closed.
  int overflow;
};

// Pictures whose shorter side is under MIN_PICTURE_SIDE are skipped. The reference is kept before
// it is stored, so when storing fails it is dropped again rather than lost.
void take_image(fz_context* c, fz_device* dev, fz_image* img, fz_matrix ctm, float, fz_color_params) {
  auto* probe = reinterpret_cast<PictureProbe*>(dev);
  if (std::min(img->w, img->h) < MIN_PICTURE_SIDE) return;
  try {
    probe->found->emplace_back(fz_keep_image(c, img), ctm);
  } catch (const std::bad_alloc&) {
    fz_drop_image(c, img);
    probe->overflow = 1;
  }
}

// The stream is closed before it is checked, so a failed open, write or final flush all throw.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) throw Error("無法寫入暫存圖片");
}

// The rectangles (in fractions of the picture) of the pixels that are black in `after`
// and were not in `before`, one per connected patch.
std::vector<fz_rect> painted_rects(const std::string& before_png, const std::string& after_png) {
  // Both pictures are turned into RGB so that each pixel compares channel by channel. Only pure
  // black (0,0,0) counts as painted, and a pixel already black before is left out, so black ink in
  // the picture does not become an area.
  const PixPtr before = to_rgb(decode_image(before_png).get());
  const PixPtr after = to_rgb(decode_image(after_png).get());
  const int w = pix_width(after.get()), h = pix_height(after.get());
  // The comparison goes pixel by pixel, so the recognition must have kept the picture's size.
  if (w != pix_width(before.get()) || h != pix_height(before.get())) throw Error("遮蔽後的圖片大小不符");
  const PixPtr mask(pixCreate(w, h, 1));
  if (!mask) throw std::bad_alloc();
  bool any = false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      l_int32 r, g, b, r0, g0, b0;
      pixGetRGBPixel(after.get(), x, y, &r, &g, &b);
      if (r != 0 || g != 0 || b != 0) continue;
      pixGetRGBPixel(before.get(), x, y, &r0, &g0, &b0);
      if (r0 == 0 && g0 == 0 && b0 == 0) continue;
      pixSetPixel(mask.get(), x, y, 1);
      any = true;
    }
  std::vector<fz_rect> rects;
  if (!any) return rects;
  // With 8-connectivity, pixels that touch diagonally join one patch, and each patch's bounding
  // box becomes one rectangle.
  BOXA* boxes = pixConnCompBB(mask.get(), 8);
  if (boxes == nullptr) throw Error("無法找出圖片中遮蔽的位置");
  for (l_int32 i = 0; i < boxaGetCount(boxes); ++i) {
    l_int32 x, y, bw, bh;
    // A box whose geometry cannot be read is skipped.
    if (boxaGetBoxGeometry(boxes, i, &x, &y, &bw, &bh) != 0) continue;
    // Fractions of the picture's width and height: a box at x 50, width 100 in a 200-pixel-wide
    // picture spans 0.25 to 0.75. redact() maps these through the picture's matrix to page space.
    rects.push_back({static_cast<float>(x) / w, static_cast<float>(y) / h, static_cast<float>(x + bw) / w,
                     static_cast<float>(y + bh) / h});
  }
  boxaDestroy(&boxes);
  return rects;
}

// The characters of a page outside `areas`, with their origins: what a redaction of
// those areas must leave as it was.
std::vector<std::pair<int, fz_point>> characters_outside(fz_context* c, fz_page* page, const std::vector<fz_rect>& areas) {
  mu::TextPage tp = mu::make<mu::TextPage>(c, "無法讀取 PDF 頁面的文字",
                                           [&] { return fz_new_stext_page_from_page(c, page, nullptr); });
  std::vector<std::pair<int, fz_point>> out;
  for (fz_stext_block* b = tp->first_block; b; b = b->next) {
    if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* l = b->u.t.first_line; l; l = l->next)
      for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) {
        const fz_rect box = fz_rect_from_quad(ch->quad);
        // A character counts as under an area when its box overlaps it even partly, since the
        // redaction may take it.
        const bool under = std::any_of(areas.begin(), areas.end(), [&](const fz_rect& a) {
          return !fz_is_empty_rect(fz_intersect_rect(a, box));
        });
        // Characters follow block, line and character order, so the lists before and after compare
        // position by position.
        if (!under) out.emplace_back(ch->c, ch->origin);
      }
  }
  return out;
}

// Equal only when both lists have the same length, and each pair has the same code and origins
// within 0.01 in x and in y.
bool same_characters(const std::vector<std::pair<int, fz_point>>& a, const std::vector<std::pair<int, fz_point>>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first || std::abs(a[i].second.x - b[i].second.x) > 0.01f ||
        std::abs(a[i].second.y - b[i].second.y) > 0.01f)
      return false;
  return true;
}

}  // namespace

// One entry per picture taken: its page index, its placing matrix, its PNG render and the
// recognised text, which stays empty until recognise().
struct PagePictures::Impl {
  struct Picture {
    int page;
    fz_matrix ctm;
    fs::path png;
    std::u32string text;
  };
  PageRecognition recognition;
  TempFolder folder{"deid-pdf-pictures"};
  std::vector<Picture> pictures;
};

PagePictures::PagePictures(const PageRecognition& recognition) : impl_(std::make_unique<Impl>()) {
  impl_->recognition = recognition;
}
PagePictures::~PagePictures() = default;

// The Drop guard releases every kept image on any exit, including errors while decoding or
// writing.
void PagePictures::collect(fz_context* c, fz_page* page, int index) {
  std::vector<std::pair<fz_image*, fz_matrix>> found;
  struct Drop {
    fz_context* c;
    std::vector<std::pair<fz_image*, fz_matrix>>& found;
    ~Drop() {
      for (auto& [img, m] : found) fz_drop_image(c, img);
    }
  } drop{c, found};
  const std::string where = "PDF 第 " + std::to_string(index + 1) + " 頁";
  {
    fz_device* dev = nullptr;
    // Allocated at the probe's size so the probe fields follow the device.
    mu::guard(c, "無法讀取" + where + "的圖片", [&] { dev = fz_new_device_of_size(c, sizeof(PictureProbe)); });
    mu::Device owner(dev, {c});
    auto* probe = reinterpret_cast<PictureProbe*>(dev);
    probe->found = &found;
    probe->overflow = 0;
    // Only fill_image is set, so text, paths and masked images are not gathered.
    dev->fill_image = take_image;
    mu::guard(c, "無法讀取" + where + "的圖片", [&] {
      // The identity matrix leaves each image's matrix in page space.
      fz_run_page_contents(c, page, dev, fz_identity, nullptr);
      fz_close_device(c, dev);
    });
    // Reached only after the device is closed, and owner still drops it.
    if (probe->overflow) throw std::bad_alloc();
  }
  for (const auto& placed : found) {
    // Named copies, not a structured binding: clang before 16 cannot capture a binding.
    fz_image* img = placed.first;
    const fz_matrix ctm = placed.second;
    // No subarea and no target size: the image decodes at its own pixel size.
    mu::Pixmap raw = mu::make<mu::Pixmap>(c, "無法解碼" + where + "的圖片",
                                          [&] { return fz_get_pixmap_from_image(c, img, nullptr, nullptr, nullptr, nullptr); });
    mu::Pixmap rgb = mu::make<mu::Pixmap>(c, "無法解碼" + where + "的圖片", [&] {
      return fz_convert_pixmap(c, raw.get(), fz_device_rgb(c), nullptr, nullptr, fz_default_color_params, 0);
    });
    mu::Buffer png = mu::make<mu::Buffer>(c, "無法解碼" + where + "的圖片", [&] {
      return fz_new_buffer_from_pixmap_as_png(c, rgb.get(), fz_default_color_params);
    });
    unsigned char* data = nullptr;
    const std::size_t size = fz_buffer_storage(c, png.get(), &data);
    // Numbered by the count collected so far, so names stay unique across pages.
    const fs::path path = impl_->folder.path() / ("picture-" + std::to_string(impl_->pictures.size()) + ".png");
    write_bytes(path, std::string_view(reinterpret_cast<const char*>(data), size));
    impl_->pictures.push_back({index, ctm, path, {}});
  }
}

void PagePictures::recognise(unsigned workers) {
  // Each index writes only its own picture's text.
  deid::detail::for_each_index(impl_->pictures.size(), workers, [&](std::size_t i) {
    Impl::Picture& p = impl_->pictures[i];
    try {
      p.text = impl_->recognition.ocr(p.png);
    } catch (const Error& e) {
      throw Error("PDF 第 " + std::to_string(p.page + 1) + " 頁的圖片：" + e.what());
    }
  });
}

std::u32string PagePictures::text(int index) const {
  std::u32string out;
  for (const Impl::Picture& p : impl_->pictures)
    if (p.page == index && !p.text.empty()) out.append(U"\n").append(p.text);
  return out;
}

PagePictures::Redaction PagePictures::redact(fz_context* c, pdf_document* doc, pdf_page* page, int index,
                                             const Plan& plan, const Options& options) {
  Redaction result;
  std::vector<fz_rect>& areas = result.areas;
  for (const Impl::Picture& p : impl_->pictures) {
    if (p.page != index || p.text.empty()) continue;
    // A picture with no literal target of the plan is left as it is.
    const std::set<std::u32string> targets = literal_targets(p.text, plan, options);
    if (targets.empty()) continue;
    try {
      // The recognition blacks out the PNG file in place, so the bytes are read before and again
      // after to find what changed.
      const std::string before = read_file_bytes(p.png);
      const Blackout done = impl_->recognition.redact(p.png, targets, form_labels(p.text, options));
      // When the blackout result converts to false, the picture adds no area.
      if (!done) continue;
      result.whole_lines += done.whole_lines;
      for (const fz_rect& r : painted_rects(before, read_file_bytes(p.png))) areas.push_back(fz_transform_rect(r, p.ctm));
    } catch (const Error& e) {
      throw Error("PDF 第 " + std::to_string(index + 1) + " 頁的圖片：" + e.what());
    }
  }
  // With no area the page is untouched, and kept stays true.
  if (areas.empty()) return result;
  // Taken before the page is altered, to be compared after the redaction.
  const auto before = characters_outside(c, &page->super, areas);
  for (const fz_rect& area : areas) add_redact_area(c, page, area);
  // Black boxes are drawn, and only the image pixels under the areas are cleared.
  pdf_redact_options opts{1, PDF_REDACT_IMAGE_PIXELS};
  mu::guard(c, "無法遮蔽 PDF 頁面的圖片", [&] { pdf_redact_page(c, doc, page, &opts); });
  // Text drawn over a hit goes with it; the rest of the page's text must not move.
  result.kept = same_characters(before, characters_outside(c, &page->super, areas));
  return result;
}

std::size_t PagePictures::count() const { return impl_->pictures.size(); }

}  // namespace deid::pdf
