// The last step before an output is placed: it is read back as written. First by this
// program's own reader of its format (an output that does not open is no output; a PDF
// must keep its input's page count), then by a reader that knows nothing of any format's
// places: every part of a package (every text and attribute value of its XML, other
// parts as text where they decode, the metadata of its pictures, packages inside it),
// every page's text and every string and stream of a PDF, a picture's metadata. Each
// text is searched for the items the run decided to mask (core/survivors.h), so a place
// that a format handler does not know of cannot pass an item on unnoticed.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/survivors.h"

namespace deid {

// Checks the output written at `tmp` (in the format of `extension`, e.g. ".docx") for the
// input `src`. Throws Error, in the user's language, when it does not open, when a PDF's
// page count differs from `src`'s, or when an item of `search` stands anywhere in it; the
// message names the part and the category, never the item. Never changes `tmp` or `src`.
void verify_output(const std::filesystem::path& tmp, std::string_view extension, const std::filesystem::path& src,
                   const SurvivorSearch& search);

namespace detail {
// What every refusal of an output ends with.
extern const std::string NOT_WRITTEN;
// Throws Error: the output written could not be read back, for the reason `why`.
[[noreturn]] void reopen_failed(const std::string& why);
// Throws Error naming `where` and the category when an item of `search` stands in `text`.
void check_survivors(const SurvivorSearch& search, std::u32string_view text, const std::string& where,
                     TextSource source = TextSource::text);
// verify_output for an Office package (.docx, .xlsx, .pptx), a PDF or a picture (.png,
// .jpg, .jpeg): the readers that need those formats' libraries.
void verify_document_output(const std::filesystem::path& tmp, std::string_view extension,
                            const std::filesystem::path& src, const SurvivorSearch& search);

// The texts a picture's metadata holds, as stored: PNG text and EXIF chunks (compressed
// ones inflated) and unknown ancillary chunks, JPEG comment and APPn segments, GIF
// comment, plain-text and application blocks, TIFF string and byte tags, WebP EXIF and
// XMP chunks. Empty for bytes of any other kind. Never throws.
std::vector<std::string> picture_metadata(std::string_view bytes);
}  // namespace detail

}  // namespace deid
