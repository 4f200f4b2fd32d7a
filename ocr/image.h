// Images for recognition and masking, held in Leptonica's Pix behind an owning pointer.
// Every image the program reads passes through decode_image, which checks the header
// before decoding, so an image with an absurd pixel count is refused without allocating it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct Pix;  // Leptonica's image

namespace deid {

struct PixDeleter {
  void operator()(Pix* p) const;
};
// An owned Leptonica image; freed with pixDestroy.
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// The largest image the program decodes: 100 million pixels (a 200-dpi A4 page has
// about 4 million; a 600-dpi A3 page about 70 million).
inline constexpr std::uint64_t MAX_IMAGE_PIXELS = 100'000'000;

// The EXIF Orientation (1 to 8) of JPEG bytes (APP1 "Exif") or PNG bytes (eXIf chunk);
// 1 when there is none or it cannot be read. Never throws.
int exif_orientation(std::string_view bytes);
// `pix` turned and mirrored as the EXIF orientation says, so the picture stands upright
// (1 and unknown values: unchanged). Throws Error when Leptonica fails.
PixPtr upright(PixPtr pix, int orientation);

// Decodes the bytes of an image file (PNG, JPEG, and the other raster formats Leptonica
// reads) and stands it upright as its EXIF orientation says (a phone photo is often
// stored sideways with the turn in its EXIF data). Throws Error with a user-facing
// message when the bytes are not an image, the image has no pixels or more than
// MAX_IMAGE_PIXELS (checked on the header, before decoding), or decoding fails.
PixPtr decode_image(std::string_view bytes);
// The same for a file. Throws Error also when the file cannot be read. Never writes.
PixPtr read_image(const std::filesystem::path& path);

// A copy of `pix` as 8-bit RGB (32 bits per pixel, 3 samples): an alpha channel is
// dropped, not blended; grey, palette and 16-bit images are expanded. Throws Error.
PixPtr to_rgb(Pix* pix);

// The PNG encoding of `pix`. Throws Error when Leptonica cannot encode it.
std::string encode_png(Pix* pix);

int pix_width(const Pix* pix);
int pix_height(const Pix* pix);

// An 8-bit grey copy of `pix` (luminance for colour). Throws Error.
PixPtr to_grey(Pix* pix);

// The height in pixels of the larger ink shapes of `pix` (its 8-connected dark shapes
// that can be characters or their parts, no specks, rules or pictures: the height three
// in four of them do not exceed); 0 when it holds fewer than 20 of them. Throws Error
// when Leptonica fails to make a grey copy.
int ink_shape_height(Pix* pix);
// Below this shape height characters are too small for the engine to read well: 12-point
// text at 150 dpi gives shapes of about 22 pixels, and enlarged it loses fewer addresses
// and ID numbers; at 200 dpi (28 pixels) and above it is read as it is.
inline constexpr int SMALL_INK_HEIGHT = 25;
// The shape height recognition enlarges small characters to.
inline constexpr int PREFERRED_INK_HEIGHT = 36;
// The factor by which recognition enlarges `pix`: 1 when its characters are large enough
// (or it holds too few shapes to tell), else what brings their shape height to
// PREFERRED_INK_HEIGHT, at most 2.
double recognition_scale(Pix* pix);
// `pix` scaled by `factor` (a copy when it is 1). Throws Error.
PixPtr scaled(Pix* pix, double factor);

// A rectangle of pixels; x1 and y1 excluded.
struct PixelRect {
  long long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// `r` clipped to the 8-bit grey image and grown, one row or column at a time, while the
// row or column just outside it holds ink (a pixel clearly darker than the paper around
// `r`): so a rectangle that cuts through a character ends beyond it. While `r` is
// narrower than `min_width`, its left and right sides also cross blank gaps of up to a
// sixth of its height (the gap between the parts of a character such as 郭 or 小) to the
// ink beyond. Each side grows at most by r's height (left and right) or half of it (up
// and down), so a rectangle never runs along a line of touching characters or into the
// next line. `open_left` and `open_right` let that side cross one such gap whatever the
// width (the engine's box of a word of letters and digits often misses its first or last
// letter). Never changes `grey`.
PixelRect grow_over_ink(Pix* grey, PixelRect r, long long min_width = 0, bool open_left = false,
                        bool open_right = false);

// Paints the pixels from (x0, y0) to (x1, y1), both corners included, black; the part
// outside the image is clipped away, and nothing happens when nothing is left.
void fill_black(Pix* rgb, long long x0, long long y0, long long x1, long long y1);

}  // namespace deid
