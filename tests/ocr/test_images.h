// Bytes of broken and extreme image files, made by hand: a PNG whose header claims a
// given size (with valid CRCs, so only the size is wrong), a truncated PNG, and text.
#pragma once
#include <cstdint>
#include <string>

namespace testimg {

// A PNG signature and IHDR chunk claiming width x height pixels of 8-bit RGB, followed by
// an empty IDAT and IEND: the header is valid, the pixel data is not there.
std::string png_header_only(std::uint32_t width, std::uint32_t height);

// The first half of `png`.
inline std::string truncated(const std::string& png) { return png.substr(0, png.size() / 2); }

// The TIFF structure of EXIF data whose first directory holds an unrelated tag and then
// Orientation = `orientation`, in little- or big-endian byte order.
std::string exif_orientation_data(int orientation, bool little_endian);
// `png` with an eXIf chunk holding `tiff` right after its IHDR chunk.
std::string with_png_exif(const std::string& png, const std::string& tiff);
// `jpeg` with an APP1 "Exif" segment holding `tiff` right after its start marker.
std::string with_jpeg_exif(const std::string& jpeg, const std::string& tiff);

}  // namespace testimg
