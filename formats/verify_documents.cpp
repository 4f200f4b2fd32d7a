// The read-back of the documents an output may be: Office packages, PDFs and pictures
// (formats/verify.h); these readers need the libraries of those formats.
#include "formats/verify.h"

#include <zip.h>
#include <zlib.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "core/survivors.h"
#include "formats/mupdf.h"
#include "formats/package.h"
#include "formats/pdf_pages.h"
#include "ocr/image.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

using detail::NOT_WRITTEN;
using detail::reopen_failed;

// Separates texts joined for one search, so that no item is read across two of them.
constexpr char32_t APART = 0xFFFF;

// Bytes that need not be text, read as UTF-16 (little-endian) from `offset`.
std::u32string utf16_view(std::string_view b, std::size_t offset) {
  std::u32string out;
  // Each pair of bytes becomes one character, low byte first; an odd byte left at the end is
  // dropped, and surrogate pairs are not combined. Callers read from offset 0 and from offset 1,
  // so UTF-16 text that starts at either parity is found: for bytes 'x','A',0, offset 1 yields
  // "A".
  out.reserve(b.size() / 2);
  for (std::size_t i = offset; i + 1 < b.size(); i += 2)
    out.push_back(static_cast<unsigned char>(b[i]) | static_cast<char32_t>(static_cast<unsigned char>(b[i + 1])) << 8);
  return out;
}

// The converted text is thrown away. Any exception from from_utf8 counts as "not UTF-8", which
// decides whether bytes are searched once or three ways.
bool valid_utf8(std::string_view b) {
  try {
    (void)from_utf8(b);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Inflates zlib data, at most `limit` bytes of it; what came out before an error.
std::string inflate_some(std::string_view in, std::size_t limit = std::size_t{16} << 20) {
  // A zero-initialised z_stream leaves zalloc, zfree and opaque null, which zlib takes as its
  // defaults.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  std::string out;
  char buf[1 << 14];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  // uInt is 32 bits, so the input is clamped to UINT32_MAX bytes; anything past that is not
  // inflated.
  z.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    const int r = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    // The loop stops at the end of the stream, on any error, or when the input runs out (inflate
    // then stops returning Z_OK). It also stops once the limit (16 MiB by default) is reached, so
    // the output can pass the limit by up to one 16 KiB buffer.
    if (r != Z_OK || out.size() >= limit) break;
  }
  inflateEnd(&z);
  return out;
}

// The caller must ensure that bytes i to i+3 exist.
std::uint32_t be32(std::string_view b, std::size_t i) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[i + 3]));
}

void png_metadata(std::string_view b, std::vector<std::string>& out) {
  // These chunks hold pixels, animation frames or colour data and are skipped. Every other chunk,
  // known or invented, is returned as metadata.
  static constexpr std::string_view PIXEL_CHUNKS[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM",
                                                      "sRGB", "pHYs", "bKGD", "sBIT", "hIST", "acTL", "fcTL", "fdAT"};
  // Parsing starts after the 8-byte PNG signature. Each chunk is a 4-byte length, a 4-byte type,
  // the data and a 4-byte CRC: 12 bytes plus the data.
  std::size_t i = 8;
  while (i + 12 <= b.size()) {
    const std::size_t n = be32(b, i);
    const std::string_view type = b.substr(i + 4, 4);
    // Because the loop condition already guarantees i+12 <= size, this subtraction cannot wrap.
    // Example: size 100, i 8, n 80 passes and the next chunk starts at 100, ending the loop.
    if (n > b.size() - i - 12) break;
    const std::string_view data = b.substr(i + 8, n);
    i += 12 + n;
    if (std::find(std::begin(PIXEL_CHUNKS), std::end(PIXEL_CHUNKS), type) != std::end(PIXEL_CHUNKS)) continue;
    const std::size_t key_end = data.find('\0');
    // zTXt is the keyword, a NUL, one method byte, then the compressed text, which starts at
    // key_end+2.
    if (type == "zTXt" && key_end != std::string_view::npos && key_end + 2 <= data.size()) {
      out.emplace_back(data.substr(0, key_end));
      out.push_back(inflate_some(data.substr(key_end + 2)));
    } else if (type == "iTXt" && key_end != std::string_view::npos && key_end + 3 <= data.size()) {
      // In iTXt the keyword's NUL is followed by the compression flag and the method byte. The
      // language tag therefore starts at key_end+3.
      const bool compressed = data[key_end + 1] != 0;
      // keyword, flag, method, language tag, translated keyword, text
      std::size_t at = key_end + 3;
      // This reads the language tag and the translated keyword. If a NUL is missing, `at` is
      // pushed past the end, so no text is emitted after the keyword.
      for (int k = 0; k < 2 && at <= data.size(); ++k) {
        const std::size_t end = data.find('\0', at);
        if (end == std::string_view::npos) {
          at = data.size() + 1;
          break;
        }
        out.emplace_back(data.substr(at, end - at));
        at = end + 1;
      }
      out.emplace_back(data.substr(0, key_end));
      if (at <= data.size()) out.push_back(compressed ? inflate_some(data.substr(at)) : std::string(data.substr(at)));
    } else {
      out.emplace_back(data);  // tEXt, eXIf, and any chunk a writer made up
    }
  }
}

void jpeg_metadata(std::string_view b, std::vector<std::string>& out) {
  // Parsing starts after the two SOI bytes.
  std::size_t i = 2;
  while (i + 4 <= b.size() && static_cast<unsigned char>(b[i]) == 0xFF) {
    const unsigned char marker = static_cast<unsigned char>(b[i + 1]);
    // These markers carry no length: SOI, RST0–RST7 and TEM skip two bytes, and a 0xFF fill byte
    // skips one.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01 || marker == 0xFF) {
      i += marker == 0xFF ? 1 : 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // the pixels start; nothing of metadata follows them
    // The big-endian segment length counts its own two bytes, so the payload is n-2 bytes starting
    // at i+4.
    const std::size_t n = static_cast<std::size_t>(static_cast<unsigned char>(b[i + 2])) << 8 |
                          static_cast<unsigned char>(b[i + 3]);
    if (n < 2 || i + 2 + n > b.size()) break;
    // These are the comment segment and APP0–APP15, the segments that verify.h says are returned.
    if (marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF)) out.emplace_back(b.substr(i + 4, n - 2));
    i += 2 + n;
  }
}

void gif_metadata(std::string_view b, std::vector<std::string>& out) {
  const auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  // A GIF needs its 6-byte signature and 7-byte logical screen descriptor; data starts at 13.
  if (b.size() < 13) return;
  std::size_t i = 13;
  // If the global colour table flag is set, the table holds 3·2^(k+1) bytes; for k = 7 that is
  // 3<<8 = 768.
  if (u8(10) & 0x80) i += 3u << ((u8(10) & 7) + 1);
  // This reads length-prefixed sub-blocks up to the zero terminator, appending them to `into`
  // unless it is null. It returns false when the bytes end first, which stops the whole scan.
  const auto sub_blocks = [&](std::string* into) {
    while (i < b.size()) {
      const std::size_t n = u8(i);
      if (n == 0) {
        ++i;
        return true;
      }
      if (i + 1 + n > b.size()) return false;
      if (into) into->append(b.substr(i + 1, n));
      i += 1 + n;
    }
    return false;
  };
  while (i < b.size()) {
    const unsigned char kind = u8(i);
    // 0x3B is the GIF trailer, which ends the stream.
    if (kind == 0x3B) return;
    if (kind == 0x21 && i + 1 < b.size()) {
      const unsigned char label = u8(i + 1);
      i += 2;
      std::string text;
      // Only comment, plain-text and application extensions are kept; other extensions are skipped
      // over.
      const bool keep = label == 0xFE || label == 0x01 || label == 0xFF;
      if (!sub_blocks(keep ? &text : nullptr)) return;
      if (keep) out.push_back(std::move(text));
    } else if (kind == 0x2C && i + 10 <= b.size()) {
      const unsigned char flags = u8(i + 9);
      i += 10;
      if (flags & 0x80) i += 3u << ((flags & 7) + 1);
      ++i;  // LZW minimum code size
      if (!sub_blocks(nullptr)) return;
    } else {
      // Any other byte here means the stream can no longer be followed, so scanning stops with
      // what was found.
      return;
    }
  }
}

void tiff_metadata(std::string_view b, std::vector<std::string>& out) {
  // "II" means little-endian and "MM" big-endian. picture_kind has already required at least 8
  // bytes, so the first IFD offset read at byte 4 is in range.
  const bool le = b[0] == 'I';
  const auto u16 = [&](std::size_t i) -> std::uint32_t {
    const std::uint32_t x = static_cast<unsigned char>(b[i]), y = static_cast<unsigned char>(b[i + 1]);
    return le ? x | y << 8 : x << 8 | y;
  };
  const auto u32 = [&](std::size_t i) -> std::uint32_t {
    return le ? u16(i) | u16(i + 2) << 16 : u16(i) << 16 | u16(i + 2);
  };
  std::vector<std::uint32_t> ifds = {u32(4)};
  // IFDs are visited breadth-first from a growing list. The cap of 32 bounds the walk even when
  // offsets point back at IFDs already read.
  for (std::size_t k = 0; k < ifds.size() && k < 32; ++k) {
    const std::size_t at = ifds[k];
    if (at == 0 || at + 2 > b.size()) continue;
    const std::size_t count = u16(at);
    // An IFD needs its 2-byte count, 12 bytes per entry and a 4-byte next offset; an IFD that does
    // not fit is skipped.
    if (at + 2 + count * 12 + 4 > b.size()) continue;
    for (std::size_t e = 0; e < count; ++e) {
      const std::size_t entry = at + 2 + e * 12;
      const std::uint32_t tag = u16(entry), type = u16(entry + 2), n = u32(entry + 4);
      // EXIF, GPS and interop sub-IFDs are queued so their tags are read too.
      if (tag == 0x8769 || tag == 0x8825 || tag == 0xA005) ifds.push_back(u32(entry + 8));  // EXIF, GPS, interop
      if (type != 1 && type != 2 && type != 7) continue;  // BYTE, ASCII, UNDEFINED hold the texts
      if (tag == 0x0111 || tag == 0x0117 || tag == 0x0144 || tag == 0x0145) continue;  // where the pixels are
      // For BYTE, ASCII and UNDEFINED the count equals the byte length. Four bytes or fewer are
      // stored in the entry itself; longer values sit at an offset, and the read is clipped at the
      // end of the file.
      if (n <= 4) {
        out.emplace_back(b.substr(entry + 8, n));
      } else if (u32(entry + 8) < b.size()) {
        out.emplace_back(b.substr(u32(entry + 8), std::min<std::size_t>(n, b.size() - u32(entry + 8))));
      }
    }
    // The next-IFD offset follows the entries; zero ends the chain when it is reached.
    ifds.push_back(u32(at + 2 + count * 12));
  }
}

void webp_metadata(std::string_view b, std::vector<std::string>& out) {
  // The first chunk starts after the 12-byte RIFF header.
  std::size_t i = 12;
  while (i + 8 <= b.size()) {
    const std::string_view type = b.substr(i, 4);
    const std::size_t n = static_cast<unsigned char>(b[i + 4]) | static_cast<std::size_t>(static_cast<unsigned char>(b[i + 5])) << 8 |
                          static_cast<std::size_t>(static_cast<unsigned char>(b[i + 6])) << 16 |
                          static_cast<std::size_t>(static_cast<unsigned char>(b[i + 7])) << 24;
    if (n > b.size() - i - 8) break;
    if (type == "EXIF" || type == "XMP ") out.emplace_back(b.substr(i + 8, n));
    // Chunks are padded to an even length: n = 5 advances 8+5+1 = 14.
    i += 8 + n + (n & 1);
  }
}

enum class Picture { none, png, jpeg, gif, tiff, webp };

Picture picture_kind(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return Picture::png;
  if (b.starts_with("\xFF\xD8\xFF")) return Picture::jpeg;
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return Picture::gif;
  // The prefixes are built with an explicit length of 4 because they contain NUL bytes.
  if (b.size() >= 8 && (b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4))))
    return Picture::tiff;
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return Picture::webp;
  return Picture::none;
}

// Searches the texts of one output and says where an item survived.
class Reader {
 public:
  explicit Reader(const SurvivorSearch& search) : search_(search) {}

  void text(std::u32string_view t, const std::string& where, TextSource source = TextSource::text) const {
    detail::check_survivors(search_, t, where, source);
  }

  // Bytes that may or may not be text: as text when they are UTF-8, else as bytes read
  // both ways.
  void bytes(std::string_view b, const std::string& where) const {
    // Valid UTF-8 is searched once as text. Other bytes are searched three ways, as lossy UTF-8
    // and as UTF-16 from even and odd offsets, each tagged with its TextSource.
    if (valid_utf8(b)) return text(from_utf8_lossy(b), where);
    text(from_utf8_lossy(b), where, TextSource::utf8_bytes);
    text(utf16_view(b, 0), where, TextSource::utf16_bytes);
    text(utf16_view(b, 1), where, TextSource::utf16_bytes);
  }

  void picture(std::string_view b, const std::string& where) const {
    // Each metadata string gets the same three readings, because metadata need not be UTF-8.
    for (const std::string& m : detail::picture_metadata(b)) {
      text(from_utf8_lossy(m), where + "的圖片中繼資料", TextSource::utf8_bytes);
      text(utf16_view(m, 0), where + "的圖片中繼資料", TextSource::utf16_bytes);
      text(utf16_view(m, 1), where + "的圖片中繼資料", TextSource::utf16_bytes);
    }
  }

  // Every text node (those of one paragraph read as one text, so a name split over
  // runs counts), attribute value, comment and processing instruction of an XML part.
  // False when the bytes are not XML.
  bool xml(std::string_view b, const std::string& where) const {
    pugi::xml_document doc;
    // pugixml skips comments and processing instructions by default; they are parsed here so that
    // their text is searched.
    const unsigned opts = pugi::parse_default | pugi::parse_comments | pugi::parse_pi;
    if (!doc.load_buffer(b.data(), b.size(), opts, pugi::encoding_auto)) return false;
    std::string all;  // UTF-8, the texts apart
    const std::string apart = to_utf8(std::u32string(1, APART));
    pugi::xml_node paragraph;  // of the text being joined; null: none
    // A preorder walk without recursion: go down to the first child, else climb to the nearest
    // ancestor with a next sibling.
    for (pugi::xml_node n = doc.first_child(); n;) {
      switch (n.type()) {
        case pugi::node_element:
          for (pugi::xml_attribute a : n.attributes()) all.append(apart).append(a.value());
          break;
        case pugi::node_pcdata:
        case pugi::node_cdata: {
          const pugi::xml_node p = paragraph_of(n);
          // Text nodes under the same paragraph are joined without a separator, so runs "王" and
          // "小明" read as "王小明". A text node with no paragraph ancestor always starts a new piece.
          if (!p || p != paragraph) all.append(apart);
          paragraph = p;
          all.append(n.value());
          break;
        }
        case pugi::node_comment:
        case pugi::node_pi:
          all.append(apart).append(n.value()).append(apart);
          break;
        default:
          break;
      }
      if (n.first_child()) {
        n = n.first_child();
        continue;
      }
      while (n && !n.next_sibling()) n = n.parent();
      if (n) n = n.next_sibling();
    }
    // The whole part is one search, with APART between the pieces.
    text(from_utf8_lossy(all), where);
    return true;
  }

  // Every entry of a zip archive, packages inside it too (to `depth`).
  void zip(zip_t* za, const std::string& prefix, int depth) const {
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
      const char* raw = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
      // A missing name means the directory cannot be read, and the output is refused.
      if (raw == nullptr) reopen_failed("壓縮檔的目錄已損毀");
      const std::string name = raw;
      // Entry names are searched too, since a name can carry an item.
      text(from_utf8_lossy(name), prefix + "某個部分的名稱");
      if (depth == 0 && leaves_folder(name))
        throw Error("輸出檢查未通過：輸出檔含有會寫到資料夾外的路徑" + NOT_WRITTEN);
      // Directory entries have no data to read.
      if (name.ends_with('/')) continue;
      const std::string data = read_entry(za, static_cast<zip_uint64_t>(i), name);
      part(data, name, prefix + name, depth);
    }
  }

  void part(const std::string& data, const std::string& name, const std::string& where, int depth) const {
    // A part that is itself a zip is opened and walked, to at most four levels.
    if (data.starts_with("PK\x03\x04") && depth < 4) {
      zip_error_t error;
      zip_error_init(&error);
      // With freep 0 libzip does not take `data`, which outlives `inner` because it belongs to the
      // caller.
      zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, &error);
      // Once zip_open_from_source succeeds the archive owns `src`. If the open fails, `src` is
      // freed below.
      zip_t* inner = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
      zip_error_fini(&error);
      if (inner != nullptr) {
        try {
          zip(inner, where + " → ", depth + 1);
        } catch (...) {
          zip_discard(inner);
          throw;
        }
        zip_discard(inner);
        return;
      }
      if (src) zip_source_free(src);
    }
    if (picture_kind(data) != Picture::none) return picture(data, where);
    // A part is read as XML when its name says so or its first byte after blanks and BOM bytes is
    // '<'. If parsing fails, it falls back to bytes.
    const bool xml_name = name.ends_with(".xml") || name.ends_with(".rels") || name.ends_with(".vml");
    const std::size_t first = data.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if ((xml_name || (first != std::string::npos && data[first] == '<')) && xml(data, where)) return;
    bytes(data, where);
  }

 private:
  // This finds the nearest ancestor whose local name is p, si or is: a paragraph, a shared string
  // or an inline string.
  static pugi::xml_node paragraph_of(pugi::xml_node n) {
    for (pugi::xml_node a = n.parent(); a; a = a.parent()) {
      std::string_view name = a.name();
      if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name = name.substr(colon + 1);
      if (name == "p" || name == "si" || name == "is") return a;
    }
    return {};
  }

  std::string read_entry(zip_t* za, zip_uint64_t i, const std::string& name) const {
    zip_file_t* f = zip_fopen_index(za, i, 0);
    if (f == nullptr) reopen_failed(name + " 無法讀取");
    std::string data;
    char buf[1 << 16];
    for (;;) {
      const zip_int64_t got = zip_fread(f, buf, sizeof buf);
      if (got < 0) {
        // reopen_failed never returns, so the entry is closed before it is called.
        zip_fclose(f);
        reopen_failed(name + " 已損毀");
      }
      if (got == 0) break;
      data.append(buf, static_cast<std::size_t>(got));
      // `inflated_` totals the bytes of every entry this Reader reads, nested packages included.
      // It is mutable because the reading methods are const.
      inflated_ += static_cast<std::size_t>(got);
      if (inflated_ > MAX_TOTAL_BYTES) {
        zip_fclose(f);
        reopen_failed("內容解壓後過大");
      }
    }
    zip_fclose(f);
    return data;
  }

  const SurvivorSearch& search_;
  mutable std::size_t inflated_ = 0;
};

// A package must first open with the program's own reader, and its main part must parse. Only then
// is every entry swept with libzip, with ZIP_CHECKCONS checking the archive's consistency.
void verify_package(const fs::path& tmp, const Reader& reader) {
  try {
    // This program's reader: the package opens and its main part parses.
    const Package package(tmp);
    const std::string main = package.main_part("/officeDocument");
    if (!main.empty()) (void)package.read_xml(main);
  } catch (const Error& e) {
    reopen_failed(e.what());
  }
  int err = 0;
  zip_t* za = zip_open(tmp.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (za == nullptr) reopen_failed("不是有效的 zip 檔");
  try {
    reader.zip(za, "", 0);
  } catch (...) {
    zip_discard(za);
    throw;
  }
  zip_discard(za);
}

// The checks run in order: the output opens, its page count matches the input's, each page's text
// is searched, and then every object's strings and streams are searched.
void verify_pdf(const fs::path& tmp, const fs::path& src, const Reader& reader) {
  fz_context* c = mu::ctx();
  mu::PdfDocument out;
  int pages = 0;
  try {
    out = pdf::open_pdf(c, tmp);
    pages = pdf::page_count(c, out.get());
  } catch (const Error& e) {
    reopen_failed(e.what());
  }
  {
    const mu::PdfDocument in = pdf::open_pdf(c, src);
    const int expected = pdf::page_count(c, in.get());
    if (pages != expected)
      throw Error("輸出檢查未通過：輸出的 PDF 有 " + std::to_string(pages) + " 頁，原檔有 " + std::to_string(expected) +
                  " 頁" + NOT_WRITTEN);
  }
  {
    // `shown` lives only for the page-text pass.
    const pdf::AllLayersShown shown(c, out.get());
    for (int i = 0; i < pages; ++i) {
      const mu::PdfPage page = pdf::load_page(c, out.get(), i);
      reader.text(pdf::page_text(c, out.get(), page.get()).text, "PDF 第 " + std::to_string(i + 1) + " 頁的文字");
    }
  }
  int objects = 0;
  mu::guard(c, "無法讀取輸出的 PDF", [&] { objects = pdf_xref_len(c, out.get()); });
  // Object 0 heads the free list in a PDF cross-reference, so the scan starts at 1. Objects that
  // fail to load are skipped.
  for (int num = 1; num < objects; ++num) {
    const std::string where = "PDF 物件 " + std::to_string(num);
    pdf_obj* raw = nullptr;
    if (!mu::attempt(c, [&] { raw = pdf_load_object(c, out.get(), num); }) || raw == nullptr) continue;
    const mu::Obj obj(raw, {c});
    // Its strings, decoded as a reader shows them (UTF-16 or PDFDocEncoding).
    std::u32string strings;
    // An explicit stack walks nested dictionaries and arrays.
    std::vector<pdf_obj*> todo = {obj.get()};
    while (!todo.empty()) {
      pdf_obj* o = todo.back();
      todo.pop_back();
      // References are not followed, since each object is read under its own number; this also
      // keeps the walk from cycling.
      if (pdf_is_indirect(c, o)) continue;  // read under its own number
      if (pdf_is_string(c, o)) {
        const char* s = nullptr;
        mu::attempt(c, [&] { s = pdf_to_text_string(c, o); });
        if (s) strings.append(1, APART).append(from_utf8_lossy(s));
      } else if (pdf_is_dict(c, o)) {
        for (int k = 0, len = pdf_dict_len(c, o); k < len; ++k) todo.push_back(pdf_dict_get_val(c, o, k));
      } else if (pdf_is_array(c, o)) {
        for (int k = 0, len = pdf_array_len(c, o); k < len; ++k) todo.push_back(pdf_array_get(c, o, k));
      }
    }
    reader.text(strings, where);
    int is_stream = 0;
    mu::attempt(c, [&] { is_stream = pdf_obj_num_is_stream(c, out.get(), num); });
    if (!is_stream) continue;
    const bool image = pdf_name_eq(c, pdf_dict_get(c, obj.get(), PDF_NAME(Subtype)), PDF_NAME(Image));
    fz_buffer* buffer = nullptr;
    // A picture's pixels hold no text to read; a JPEG's own metadata may.
    const bool loaded = mu::attempt(c, [&] {
      // Image streams are loaded raw, so a DCT-encoded stream keeps its JPEG segments for
      // picture_metadata. Other streams are decoded before being searched as bytes.
      buffer = image ? pdf_load_raw_stream_number(c, out.get(), num) : pdf_load_stream_number(c, out.get(), num);
    });
    if (!loaded || buffer == nullptr) continue;
    const mu::Buffer owned(buffer, {c});
    unsigned char* data = nullptr;
    const std::size_t size = fz_buffer_storage(c, buffer, &data);
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (image)
      reader.picture(bytes, where);
    else
      reader.bytes(bytes, where);
  }
}

}  // namespace

namespace detail {

std::vector<std::string> picture_metadata(std::string_view bytes) {
  std::vector<std::string> out;
  // An unrecognised signature yields an empty list.
  switch (picture_kind(bytes)) {
    case Picture::png:
      png_metadata(bytes, out);
      break;
    case Picture::jpeg:
      jpeg_metadata(bytes, out);
      break;
    case Picture::gif:
      gif_metadata(bytes, out);
      break;
    case Picture::tiff:
      tiff_metadata(bytes, out);
      break;
    case Picture::webp:
      webp_metadata(bytes, out);
      break;
    case Picture::none:
      break;
  }
  return out;
}

}  // namespace detail

namespace detail {

void verify_document_output(const fs::path& tmp, std::string_view extension, const fs::path& src,
                            const SurvivorSearch& search) {
  const Reader reader(search);
  // Packages and PDFs have their own readers. Anything else reaching this point is treated as a
  // picture.
  if (extension == ".docx" || extension == ".xlsx" || extension == ".pptx") return verify_package(tmp, reader);
  if (extension == ".pdf") return verify_pdf(tmp, src, reader);
  std::string bytes;
  try {
    // The bytes must decode as an image to count as opened; the decoded image itself is not used.
    bytes = read_file_bytes(tmp);
    (void)decode_image(bytes);
  } catch (const Error& e) {
    reopen_failed(e.what());
  }
  // After that, only the picture's metadata is searched.
  reader.picture(bytes, "圖片");
}

}  // namespace detail

}  // namespace deid
