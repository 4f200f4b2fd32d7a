// Embedded pictures: decoding, recognition on worker threads, and the write-back. In
// this process one recognition per picture gives both the text (for the plan) and the
// word boxes (for the hits); in child mode each picture's RGB copy waits in a temporary
// folder for the box child, and the folder, which holds unmasked pixels, goes with the
// object.
#include "formats/embedded_pictures.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <exception>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "base/error.h"
#include "base/temp_folder.h"
#include "base/text.h"
#include "base/work_pool.h"
#include "formats/image.h"
#include "formats/office.h"
#include "ocr/boxes.h"
#include "ocr/image.h"
#include "ocr/recognize.h"

namespace deid {

namespace fs = std::filesystem;

PictureFormat picture_format(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const std::size_t dot = lower.rfind('.');
  if (dot == std::string::npos || lower.find('/', dot) != std::string::npos) return PictureFormat::none;
  const std::string_view ext = std::string_view(lower).substr(dot + 1);
  const auto is = [&](std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), ext) != list.end();
  };
  if (is({"png"})) return PictureFormat::png;
  if (is({"jpg", "jpeg", "jpe", "jfif"})) return PictureFormat::jpeg;
  if (is({"gif"})) return PictureFormat::gif;
  if (is({"bmp", "dib"})) return PictureFormat::bmp;
  if (is({"tif", "tiff"})) return PictureFormat::tiff;
  if (is({"webp"})) return PictureFormat::webp;
  if (is({"jp2", "j2k", "jpx"})) return PictureFormat::jp2;
  if (is({"emf", "wmf", "emz", "wmz", "svg", "svgz", "pict", "pct", "eps"})) return PictureFormat::vector;
  return PictureFormat::none;
}

namespace {

std::uint32_t le32(std::string_view b, std::size_t i) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 3])) << 24;
}

// Image descriptors of a GIF, walking its blocks.
int gif_frames(std::string_view b) {
  const auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() < 13 || b.substr(0, 3) != "GIF") return 0;
  std::size_t i = 13;
  if (u8(10) & 0x80) i += 3u << ((u8(10) & 7) + 1);
  const auto skip_sub_blocks = [&]() -> bool {
    while (i < b.size()) {
      const std::size_t n = u8(i);
      i += 1 + n;
      if (n == 0) return true;
    }
    return false;
  };
  int frames = 0;
  while (i < b.size()) {
    const unsigned char kind = u8(i);
    if (kind == 0x3B) return frames;  // trailer
    if (kind == 0x21) {               // extension: label, sub-blocks
      i += 2;
      if (!skip_sub_blocks()) return frames > 1 ? frames : 0;
    } else if (kind == 0x2C) {        // image: descriptor, colour table, code size, sub-blocks
      if (i + 10 > b.size()) return frames > 1 ? frames : 0;
      ++frames;
      const unsigned char packed = u8(i + 9);
      i += 10;
      if (packed & 0x80) i += 3u << ((packed & 7) + 1);
      i += 1;
      if (!skip_sub_blocks()) return frames > 1 ? frames : 0;
    } else {
      return frames > 1 ? frames : 0;
    }
  }
  return frames > 1 ? frames : 0;  // no trailer: what was walked
}

// Image file directories of a TIFF, following their chain.
int tiff_frames(std::string_view b) {
  if (b.size() < 8) return 0;
  const bool little = b.substr(0, 4) == std::string_view("II*\0", 4);
  if (!little && b.substr(0, 4) != std::string_view("MM\0*", 4)) return 0;
  const auto u16 = [&](std::size_t i) -> std::uint32_t {
    const unsigned a = static_cast<unsigned char>(b[i]), c = static_cast<unsigned char>(b[i + 1]);
    return little ? a | c << 8 : a << 8 | c;
  };
  const auto u32 = [&](std::size_t i) -> std::uint32_t {
    return little ? u16(i) | u16(i + 2) << 16 : u16(i) << 16 | u16(i + 2);
  };
  int frames = 0;
  std::size_t at = u32(4);
  while (at != 0) {
    if (at + 2 > b.size() || frames > 10000) return 0;
    const std::size_t entries = u16(at);
    if (at + 2 + entries * 12 + 4 > b.size()) return 0;
    ++frames;
    const std::size_t next = u32(at + 2 + entries * 12);
    if (next != 0 && next <= at) return 0;  // a chain must move on
    at = next;
  }
  return frames;
}

// Animation frames of a WebP (1 for a still picture).
int webp_frames(std::string_view b) {
  if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WEBP") return 0;
  int frames = 0;
  for (std::size_t i = 12; i + 8 <= b.size();) {
    if (b.substr(i, 4) == "ANMF") ++frames;
    const std::size_t size = le32(b, i + 4);
    i += 8 + size + (size & 1);
  }
  return frames == 0 ? 1 : frames;
}

}  // namespace

int picture_frames(std::string_view bytes, PictureFormat format) {
  switch (format) {
    case PictureFormat::gif:
      return gif_frames(bytes);
    case PictureFormat::tiff:
      return tiff_frames(bytes);
    case PictureFormat::webp:
      return webp_frames(bytes);
    default:
      return 1;
  }
}

std::string encode_picture(Pix* rgb, PictureFormat format) {
  l_uint8* data = nullptr;
  std::size_t size = 0;
  l_int32 failed = 1;
  pixSetText(rgb, nullptr);  // a text comment read from the input is never written back
  switch (format) {
    case PictureFormat::png:
      return encode_png(rgb);
    case PictureFormat::jpeg:
      failed = pixWriteMemJpeg(&data, &size, rgb, 95, 0);
      break;
    case PictureFormat::gif:
      failed = pixWriteMem(&data, &size, rgb, IFF_GIF);
      break;
    case PictureFormat::bmp:
      failed = pixWriteMem(&data, &size, rgb, IFF_BMP);
      break;
    case PictureFormat::tiff:
      failed = pixWriteMem(&data, &size, rgb, IFF_TIFF_ZIP);
      break;
    case PictureFormat::webp:
      failed = pixWriteMemWebP(&data, &size, rgb, 100, 1);
      break;
    case PictureFormat::jp2:
      failed = pixWriteMem(&data, &size, rgb, IFF_JP2);
      break;
    case PictureFormat::none:
    case PictureFormat::vector:
      break;
  }
  std::string out;
  if (failed == 0 && data != nullptr) out.assign(reinterpret_cast<const char*>(data), size);
  if (data != nullptr) lept_free(data);
  if (out.empty()) throw Error("無法寫回遮蔽後的圖片");
  return out;
}

unsigned picture_workers() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

namespace detail {

std::vector<std::u32string> changed_stretches(std::u32string_view text, std::u32string_view masked) {
  std::vector<std::u32string> out;
  for (const Edit& e : text_edits(text, masked)) {
    const std::u32string_view old = text.substr(e.old_begin, e.old_end - e.old_begin);
    std::size_t start = 0;
    while (start <= old.size()) {
      std::size_t end = old.find(U'\n', start);
      if (end == std::u32string_view::npos) end = old.size();
      const std::u32string_view piece = strip(old.substr(start, end - start));
      if (!piece.empty()) out.emplace_back(piece);
      start = end + 1;
    }
  }
  return out;
}

void for_each_index(std::size_t count, unsigned workers, const std::function<void(std::size_t)>& job) {
  // Within a run, the run's pool: its threads, and their engines, serve every document.
  if (WorkPool* pool = WorkPool::current()) {
    pool->for_each(count, job);
    return;
  }
  std::vector<std::exception_ptr> errors(count);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t k; (k = next++) < count;) {
      try {
        job(k);
      } catch (...) {
        errors[k] = std::current_exception();
      }
    }
  };
  const std::size_t helpers = count == 0 ? 0 : std::min<std::size_t>(std::max(workers, 1u), count) - 1;
  std::vector<std::thread> threads;
  try {
    for (std::size_t t = 0; t < helpers; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the ones started and this one do the work.
  }
  work();
  for (std::thread& t : threads) t.join();
  for (const std::exception_ptr& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace detail

namespace {

// The thumbnail part of a package ("" when there is none): the masked copy drops it.
std::string thumbnail_part(const Package& package) {
  if (!package.has("_rels/.rels")) return {};
  const auto rels = package.read_xml("_rels/.rels");
  for (pugi::xml_node rel : rels->document_element().children())
    if (std::string_view(rel.attribute("Type").value()).ends_with("/metadata/thumbnail")) {
      std::string target = rel.attribute("Target").value();
      if (!target.empty() && target.front() == '/') target.erase(0, 1);
      return target;
    }
  return {};
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) throw Error("無法寫入暫存圖片");
}

// `pix` as 32 bits per pixel, its alpha channel (when it has one) kept.
PixPtr full_colour(Pix* pix) {
  PixPtr out(pixGetDepth(pix) == 32 ? pixCopy(nullptr, pix) : pixConvertTo32(pix));
  if (!out) throw Error("無法把圖片轉成 RGB");
  return out;
}

bool has_alpha(Pix* full) { return pixGetDepth(full) == 32 && pixGetSpp(full) == 4; }

// The picture as a reader sees it on a white page, as 8-bit RGB: transparent parts are
// white, whatever colour their samples hold (a black-on-transparent screenshot often
// stores its ground as transparent black, which would read as black on black).
PixPtr visible_rgb(Pix* pix) {
  const PixPtr full = full_colour(pix);
  if (!has_alpha(full.get())) return to_rgb(full.get());
  PixPtr over_white(pixAlphaBlendUniform(full.get(), 0xffffff00));
  if (!over_white) throw Error("無法把圖片轉成 RGB");
  return to_rgb(over_white.get());
}

bool same_rgb(Pix* a, Pix* b, int x, int y) {
  l_int32 r, g, bl, r2, g2, b2;
  pixGetRGBPixel(a, x, y, &r, &g, &bl);
  pixGetRGBPixel(b, x, y, &r2, &g2, &b2);
  return r == r2 && g == g2 && bl == b2;
}

// The bytes of the masked picture: `painted` is visible_rgb of `original` with the hits
// painted black. A PNG with an alpha channel keeps it: each painted pixel becomes opaque
// black and the rest stays as it was. Every other picture is written from `painted`.
std::string masked_bytes(Pix* original, Pix* painted, PictureFormat format) {
  if (format == PictureFormat::png) {
    PixPtr full = full_colour(original);
    if (has_alpha(full.get())) {
      const PixPtr before = visible_rgb(original);
      l_uint32 opaque_black = 0;
      composeRGBAPixel(0, 0, 0, 255, &opaque_black);
      for (int y = 0; y < pix_height(painted); ++y)
        for (int x = 0; x < pix_width(painted); ++x)
          if (!same_rgb(before.get(), painted, x, y)) pixSetPixel(full.get(), x, y, opaque_black);
      pixSetText(full.get(), nullptr);
      return encode_png(full.get());
    }
  }
  return encode_picture(painted, format);
}

}  // namespace

struct EmbeddedPictures::Impl {
  struct Picture {
    std::string part;
    PictureFormat format = PictureFormat::none;
    std::u32string text;
    std::optional<PageReading> reading;  // in this process
    fs::path copy;                       // child mode: the RGB copy the box child reads
  };
  std::vector<Picture> pictures;       // recognised ones, in part order
  std::vector<std::string> unreadable;  // vector pictures and pictures of several frames, in part order
  std::unique_ptr<TempFolder> folder;  // child mode
  PictureStats stats;
};

EmbeddedPictures::EmbeddedPictures(const Package& package, unsigned workers) : impl_(std::make_unique<Impl>()) {
  const std::string thumbnail = thumbnail_part(package);
  std::vector<Impl::Picture> candidates;
  for (const std::string& name : package.part_names()) {
    const PictureFormat format = picture_format(name);
    if (format == PictureFormat::none || name == thumbnail) continue;
    if (format == PictureFormat::vector) impl_->unreadable.push_back(name);
    else candidates.push_back({name, format, {}, std::nullopt, {}});
  }
  if (candidates.empty()) return;

  const bool in_process = runs_in_process("DEID_OCR") && runs_in_process("DEID_REDACT");
  if (!in_process) impl_->folder = std::make_unique<TempFolder>("deid-pictures");
  std::vector<char> read(candidates.size(), 0), several(candidates.size(), 0);
  const auto start = std::chrono::steady_clock::now();
  detail::for_each_index(candidates.size(), workers, [&](std::size_t i) {
    Impl::Picture& p = candidates[i];
    try {
      const std::string bytes = package.read(p.part);
      if (picture_frames(bytes, p.format) > 1) {
        several[i] = 1;
        return;
      }
      PixPtr rgb = visible_rgb(decode_image(bytes).get());
      if (std::min(pix_width(rgb.get()), pix_height(rgb.get())) < MIN_PICTURE_SIDE) return;
      if (in_process) {
        p.reading.emplace(rgb.get());
        p.text = p.reading->text();
      } else {
        p.copy = impl_->folder->path() / ("p" + std::to_string(i) + ".png");
        write_file(p.copy, encode_png(rgb.get()));
        p.text = recognize_image_file(p.copy);
      }
      read[i] = 1;
    } catch (const Error& e) {
      throw Error("文件中的圖片 " + p.part + "：" + e.what());
    }
  });
  impl_->stats.elapsed = std::chrono::steady_clock::now() - start;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (read[i]) impl_->pictures.push_back(std::move(candidates[i]));
    if (several[i]) impl_->unreadable.push_back(candidates[i].part);
  }
  std::sort(impl_->unreadable.begin(), impl_->unreadable.end());
  impl_->stats.recognised = impl_->pictures.size();
}

EmbeddedPictures::~EmbeddedPictures() = default;
EmbeddedPictures::EmbeddedPictures(EmbeddedPictures&&) noexcept = default;

void EmbeddedPictures::text(TextSink& sink) const {
  for (const Impl::Picture& p : impl_->pictures)
    if (!p.text.empty()) sink.add(p.text);
}

void EmbeddedPictures::mask(Package& package, const Masker& masker) {
  if (!impl_->unreadable.empty()) {
    const std::string& part = impl_->unreadable.front();
    const bool vector = picture_format(part) == PictureFormat::vector;
    throw Error("無法處理：文件中的圖片 " + part +
                (vector ? " 是向量圖（EMF、WMF 或 SVG）" : " 含有多個畫面（動畫或多頁圖檔）") +
                "，無法辨識其中的全部文字，不能確認它不含個資。請在原文件中將它另存為 PNG 或 JPEG 圖片，或刪除它，再重新處理");
  }
  for (Impl::Picture& p : impl_->pictures) {
    const std::u32string masked = masker.mask(p.text);
    if (masked == p.text) continue;
    const std::vector<std::u32string> stretches = detail::changed_stretches(p.text, masked);
    if (stretches.empty()) continue;
    try {
      const PixPtr original = decode_image(package.read(p.part));
      PixPtr painted;
      if (p.reading) {
        std::vector<std::u32string> lines;
        bool whole_lines = false;
        for (const std::string& l : p.reading->boxes(stretches)) {
          whole_lines |= l == WHOLE_LINES_MARK;
          lines.push_back(from_utf8_lossy(l));
        }
        const std::vector<BoxRect> rects = parse_box_lines({lines.begin(), lines.end()});
        if (rects.empty()) continue;
        if (whole_lines) ++masker.run().pictures_blacked_out;
        painted = visible_rgb(original.get());
        paint_boxes(painted.get(), rects);
      } else {
        const Blackout done = redact_image_file(p.copy, {stretches.begin(), stretches.end()});
        if (!done) continue;
        if (done.whole_lines) ++masker.run().pictures_blacked_out;
        painted = to_rgb(read_image(p.copy).get());
      }
      package.replace(p.part, masked_bytes(original.get(), painted.get(), p.format));
    } catch (const Error& e) {
      throw Error("文件中的圖片 " + p.part + "：" + e.what());
    }
  }
}

PictureStats EmbeddedPictures::stats() const { return impl_->stats; }

}  // namespace deid
