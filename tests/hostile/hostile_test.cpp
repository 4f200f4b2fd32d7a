// Hostile and broken inputs: a corpus of files made to hurt a reader (zip bombs, entity
// expansion, deep nesting, absurd sizes, truncated and corrupted files of every format,
// encrypted files, awkward names) goes through one command-line run. For every file the
// report holds an output or a message; nothing crashes or hangs, memory stays bounded,
// every input is left byte for byte as it was, and the good file of the run is masked.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <map>
#include <sstream>

#include "base/process.h"
#include "base/text.h"
#include "ooxml_builder.h"
#include "tests/support/files.h"
#include "tests/support/png.h"

namespace fs = std::filesystem;

namespace {

using testfiles::png_chunk;
using testfiles::read_bytes;
using testfiles::S;
using testfiles::U8;
using testfiles::write_bytes;

// Content-types part for the packages built here with write_zip. It only declares defaults for
// .rels and .xml parts, which is enough for the minimal packages below.
const std::string CT =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";
// Builds a relationships part with a single relationship, rId1. Its type is appended to the
// officeDocument relationships namespace, so rels("worksheet", "worksheets/sheet1.xml") points
// rId1 at the first sheet.
std::string rels(const std::string& type, const std::string& target) {
  return R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/)" +
         type + R"(" Target=")" + target + R"("/></Relationships>)";
}
const std::string W = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

// Writes a minimal .docx: the content types, the root relationship to word/document.xml, and a
// document whose body is `body` copied verbatim. Callers can therefore put oversized or malformed
// markup straight into the body.
void write_docx_body(const fs::path& p, const std::string& body) {
  testpkg::write_zip(p, {{"[Content_Types].xml", CT},
                         {"_rels/.rels", rels("officeDocument", "word/document.xml")},
                         {"word/document.xml", "<?xml version=\"1.0\"?><w:document " + W + "><w:body>" + body +
                                                   "</w:body></w:document>"}});
}

// A workbook of one sheet with `dimension` declared and `rows` as its data.
void write_sheet_xlsx(const fs::path& p, const std::string& dimension, const std::string& rows) {
  // Default namespace for the workbook and sheet parts, and the r: prefix that the workbook's
  // sheet element needs for its r:id.
  const std::string S_NS = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
  const std::string R_NS = R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
  testpkg::write_zip(
      p, {{"[Content_Types].xml", CT},
          {"_rels/.rels", rels("officeDocument", "xl/workbook.xml")},
          {"xl/workbook.xml", "<workbook " + S_NS + " " + R_NS + "><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
          {"xl/_rels/workbook.xml.rels", rels("worksheet", "worksheets/sheet1.xml")},
          {"xl/worksheets/sheet1.xml",
           "<worksheet " + S_NS + "><dimension ref=\"" + dimension + "\"/><sheetData>" + rows + "</sheetData></worksheet>"}});
}

// A workbook whose one sheet declares the last cell of the grid, XFD1048576.
void write_far_cell_xlsx(const fs::path& p) {
  // Only A1 and XFD1048576 hold cells, so the whole declared grid between them is empty. A reader
  // that sized its storage from the dimension rather than from the cells present would need 16384
  // × 1048576 cells.
  write_sheet_xlsx(p, "A1:XFD1048576",
                   "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>姓名</t></is></c></row>"
                   "<row r=\"1048576\"><c r=\"XFD1048576\" t=\"inlineStr\"><is><t>王小明</t></is></c></row>");
}

// A workbook whose one sheet declares a million empty rows below a name.
void write_empty_rows_xlsx(const fs::path& p) {
  std::string rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>王小明</t></is></c></row>";
  // Rows 2 to 1000000 are row elements with a span but no cell. The part is large, yet it still
  // holds a single value.
  for (int r = 2; r <= 1000000; ++r) rows += "<row r=\"" + std::to_string(r) + "\" spans=\"1:1\"/>";
  write_sheet_xlsx(p, "A1:A1000000", rows);
}

// A PNG that declares 100,000 x 100,000 pixels and holds a few bytes of image data.
std::string png_bomb() {
  // IHDR data begins with the width and then the height, each written as four big-endian bytes.
  // 100000 becomes 00 01 86 A0.
  std::string ihdr;
  for (std::uint32_t v : {100000u, 100000u})
    for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<char>((v >> s) & 0xFF));
  // Five fixed bytes complete the 13-byte IHDR data after the two sizes.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  // Only 1000 zero bytes go into IDAT, far fewer than the declared 100000 × 100000 pixels would
  // need. The size in the header, not the data, is what makes the file large.
  std::string raw(1000, '\0');
  // compressBound gives an upper bound for the output size. compress then writes the real length
  // back into n, and resize trims the buffer to that length.
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  std::string z(n, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
  z.resize(n);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", z) + png_chunk("IEND", "");
}

// `jpg` with its frame header claiming 65,000 x 65,000 pixels; the image data stays small.
std::string jpg_bomb(std::string jpg) {
  // Scans for a 0xFF byte followed by 0xC0 or 0xC2. Starting at 2 skips the two-byte start marker.
  // The bound i + 9 < size keeps the width bytes at i + 7 and i + 8 inside the string.
  for (std::size_t i = 2; i + 9 < jpg.size(); ++i) {
    const auto marker = static_cast<unsigned char>(jpg[i + 1]);
    if (static_cast<unsigned char>(jpg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
      for (std::size_t k : {i + 5, i + 7}) {  // height, then width, big-endian
        // 65000 is 0xFDE8, so each field becomes the bytes 253 and 232. Only the first matching
        // frame header is changed before returning.
        jpg[k] = static_cast<char>(65000 >> 8);
        jpg[k + 1] = static_cast<char>(65000 & 0xFF);
      }
      return jpg;
    }
  }
  // A fixture without a frame header fails the test, but the unchanged bytes are still returned so
  // the rest of the corpus is built.
  ADD_FAILURE() << "no frame header in the JPEG";
  return jpg;
}

struct Corpus : ::testing::Test {
  void SetUp() override {
    // The folder name carries the process id, so two runs of the suite at once do not share
    // inputs. A leftover folder with the same id is cleared first.
    dir = fs::temp_directory_path() / ("deid-hostile-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
  }
  void TearDown() override {
    // After a failure the folder stays on disk, so its inputs, outputs and rss.txt can be
    // inspected.
    if (!HasFailure()) fs::remove_all(dir);
  }
  fs::path add(std::string_view name, std::string_view bytes) {
    // U8 turns the UTF-8 name into a path, which matters for the non-ASCII and decomposed names
    // added below.
    const fs::path p = dir / "in" / U8(name);
    write_bytes(p, bytes);
    return p;
  }
  fs::path dir;
};

}  // namespace

TEST_F(Corpus, EveryFileGetsAnOutputOrAMessageAndNothingElseHappens) {
  const std::string docx = read_bytes(DOCX_FIXTURE), xlsx = read_bytes(XLSX_FIXTURE), pptx = read_bytes(PPTX_FIXTURE);
  const std::string pdf = read_bytes(fs::path(HOSTILE_FIXTURES) / "note.pdf");
  const std::string png = read_bytes(fs::path(HOSTILE_FIXTURES) / "note.png");
  const std::string jpg = read_bytes(fs::path(HOSTILE_FIXTURES) / "note.jpg");
  const std::string odt = read_bytes(fs::path(HOSTILE_FIXTURES) / "note.odt");
  const std::string rtf = read_bytes(fs::path(HOSTILE_FIXTURES) / "note.rtf");
  const std::string doc = read_bytes(fs::path(HOSTILE_FIXTURES) / "note.doc");
  // An empty fixture would make its truncated, corrupted and empty variants all identical, so the
  // test stops before building the corpus.
  ASSERT_FALSE(docx.empty() || xlsx.empty() || pptx.empty() || pdf.empty() || png.empty() || jpg.empty() ||
               odt.empty() || rtf.empty() || doc.empty());

  std::vector<fs::path> files;
  const auto corrupt = [](std::string b) {
    // XORs every 97th byte of the middle third with 0x5A and leaves the start of the file intact.
    // For a 970-byte file it changes bytes 323, 420, 517 and 614.
    for (std::size_t i = b.size() / 3; i < b.size() * 2 / 3; i += 97) b[i] = static_cast<char>(b[i] ^ 0x5A);
    return b;
  };
  // Each of the twelve extensions yields three inputs: the first half of a good file, a corrupted
  // copy and an empty file. Each is named by its kind and extension.
  for (const auto& [ext, good] : std::map<std::string, std::string>{
           {"docx", docx}, {"xlsx", xlsx}, {"pptx", pptx}, {"pdf", pdf}, {"png", png}, {"jpg", jpg},
           {"odt", odt}, {"rtf", rtf}, {"doc", doc},
           {"txt", "個案王小明 0912345678\n"}, {"csv", "姓名,電話\n王小明,0912345678\n"},
           {"md", "# 個案\n\n王小明 0912345678\n"}}) {
    files.push_back(add("truncated." + ext, good.substr(0, good.size() / 2)));
    files.push_back(add("corrupted." + ext, corrupt(good)));
    files.push_back(add("empty." + ext, ""));
  }
  files.push_back(add("encrypted.pdf", read_bytes(fs::path(HOSTILE_FIXTURES) / "encrypted.pdf")));
  for (const char* ext : {"docx", "xlsx", "pptx"})
    files.push_back(add(std::string("encrypted.") + ext, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4096, 'x')));
  // The contents are plain text, which matches neither the .docx nor the .png extension.
  files.push_back(add("renamed-text.docx", "這其實是純文字檔"));
  files.push_back(add("not-an-image.png", "這其實是純文字檔"));

  const fs::path bomb = dir / "in" / "bomb.docx";
  // A zip whose document part inflates to 2 << 30 = 2147483648 bytes (2 GiB).
  testpkg::write_zero_bomb(bomb, "word/document.xml", std::uint64_t{2} << 30);
  files.push_back(bomb);
  const fs::path laughs = dir / "in" / "laughs.docx";
  // Entity a is 10 characters, and each of b to j is ten references to the letter before it. So b
  // expands to 100 characters and j to 10^10, about 10 GB, all from a DTD of under a kilobyte.
  std::string dtd = "<!DOCTYPE w:document [<!ENTITY a \"aaaaaaaaaa\">";
  for (int i = 1; i < 10; ++i)
    dtd += "<!ENTITY " + std::string(1, static_cast<char>('a' + i)) + " \"" +
           [&] { std::string r; for (int k = 0; k < 10; ++k) r += "&" + std::string(1, static_cast<char>('a' + i - 1)) + ";"; return r; }() + "\">";
  dtd += "]>";
  testpkg::write_zip(laughs, {{"[Content_Types].xml", CT},
                              {"_rels/.rels", rels("officeDocument", "word/document.xml")},
                              {"word/document.xml", "<?xml version=\"1.0\"?>" + dtd + "<w:document " + W +
                                                        "><w:body><w:p><w:r><w:t>&j;</w:t></w:r></w:p></w:body></w:document>"}});
  files.push_back(laughs);
  std::string deep;
  // 100000 tables, each nested inside the previous one, closed again in reverse order. A paragraph
  // holding the client's name sits before them.
  for (int i = 0; i < 100000; ++i) deep += "<w:tbl><w:tr><w:tc>";
  for (int i = 0; i < 100000; ++i) deep += "</w:tc></w:tr></w:tbl>";
  write_docx_body(dir / "in" / "deep.docx", "<w:p><w:r><w:t>個案王小明</w:t></w:r></w:p>" + deep);
  files.push_back(dir / "in" / "deep.docx");
  std::string many;
  // 100000 ordinary paragraphs, each with the name and a phone number, give a large but
  // well-formed document.
  for (int i = 0; i < 100000; ++i) many += "<w:p><w:r><w:t>第" + std::to_string(i) + "段，個案王小明來電0912345678。</w:t></w:r></w:p>";
  write_docx_body(dir / "in" / "many-paragraphs.docx", many);
  files.push_back(dir / "in" / "many-paragraphs.docx");
  write_far_cell_xlsx(dir / "in" / "far-cell.xlsx");
  files.push_back(dir / "in" / "far-cell.xlsx");
  write_empty_rows_xlsx(dir / "in" / "empty-rows.xlsx");
  files.push_back(dir / "in" / "empty-rows.xlsx");
  files.push_back(add("bomb.png", png_bomb()));
  files.push_back(add("bomb.jpg", jpg_bomb(jpg)));

  // Awkward names: decomposed Unicode, an emoji, and a name of 255 bytes.
  files.push_back(add("Cafe\xCC\x81-王小明.txt", "個案王小明"));
  files.push_back(add("😀紀錄.txt", "聯絡人：陳美玲"));
  // 251 characters plus ".txt" make a name of 255 bytes.
  files.push_back(add(std::string(251, 'n') + ".txt", "身分證A123456789"));
  // This is the one input whose masked output is compared exactly below.
  const fs::path good = add("good.txt", "個案王小明，電話0912-345-678。");
  files.push_back(good);

  std::map<fs::path, std::string> before;
  // Snapshot of every input's bytes, compared after the run to show that no input was altered.
  for (const fs::path& f : files) before[f] = read_bytes(f);

  // time -f %M -o writes the child's peak resident set size in KiB to rss.txt. The program runs
  // once in --cli mode over the whole corpus.
  std::vector<std::string> argv = {"/usr/bin/time", "-f", "%M", "-o", S(dir / "rss.txt"), DEID_EXE, "--cli"};
  for (const fs::path& f : files) argv.push_back(S(f));
  deid::Environment env = deid::current_env();
  // Outputs go into out/. The terms path also points inside out/; no terms file is written for
  // this run.
  env["DEID_OUT"] = S(dir / "out");
  env["DEID_TERMS"] = S(dir / "out" / "terms.txt");
  // The child is given ten minutes. Going over that is reported as a hang rather than waited on.
  const deid::ChildResult r = deid::run_child(argv, env, std::chrono::minutes(10));
  ASSERT_FALSE(r.timed_out) << "the run hung";
  // 2 is the exit code expected when some files fail. Any other code, including 0, fails here and
  // shows stderr.
  ASSERT_EQ(r.exit_code, 2) << "files failed: " << r.err;
  std::cout << r.out;  // the report, for whoever reads the test log

  // The report accounts for every file: outputs plus failures equal the inputs.
  std::istringstream lines(r.out);
  std::string first;
  std::getline(lines, first);
  std::size_t outputs = 0, failures = 0;
  ASSERT_TRUE(first.starts_with("✅ 完成 ")) << r.out;
  // The first line is the success mark, a word and a space, then the number of outputs. stoul
  // reads the leading digits and stops at the first non-digit.
  outputs = std::stoul(first.substr(std::string("✅ 完成 ").size()));
  const std::size_t warn = r.out.find("⚠️ ");
  // The failure count follows the warning mark. Without a warning line, failures stays 0.
  if (warn != std::string::npos) failures = std::stoul(r.out.substr(warn + std::string("⚠️ ").size()));
  EXPECT_EQ(outputs + failures, files.size()) << r.out;
  for (const char* name :
       {"bomb.docx", "laughs.docx", "encrypted.docx", "encrypted.pdf", "bomb.png", "bomb.jpg", "renamed-text.docx"})
    EXPECT_NE(r.out.find(std::string("    ") + name + " — "), std::string::npos) << name << " should fail:\n" << r.out;

  // Every input is unchanged; the good file was masked.
  for (const auto& [f, bytes] : before) EXPECT_EQ(read_bytes(f), bytes) << S(f) << " was changed";
  const std::string masked = read_bytes(dir / "out" / "good.txt");
  // Decoding to UTF-32 makes the comparison character by character. The name and the phone number
  // must both be replaced by bracketed labels.
  EXPECT_EQ(deid::from_utf8_lossy(masked), U"個案［姓名］，電話［電話］。");
  // A name starting with ".deid-" in out/ is treated as a temporary file that was left behind.
  for (const auto& e : fs::directory_iterator(dir / "out"))
    EXPECT_FALSE(S(e.path().filename()).starts_with(".deid-")) << "temporary file left: " << S(e.path());

  // Memory stays bounded (peak resident set of the whole run, in KiB).
  // time(1) puts "Command exited with non-zero status 2" before the figure.
  std::string rss = read_bytes(dir / "rss.txt");
  while (!rss.empty() && rss.back() == '\n') rss.pop_back();
  // The figure is on the last line. With a single line, rfind returns npos and npos + 1 wraps to
  // 0, so the whole string is parsed.
  const long rss_kib = std::stol(rss.substr(rss.rfind('\n') + 1));
  // 2 × 1024 × 1024 KiB is 2 GiB, the inflated size of the zip bomb's document part.
  EXPECT_LT(rss_kib, 2L * 1024 * 1024) << "peak memory " << rss_kib / 1024 << " MB";
  std::cout << "peak memory of the run: " << rss_kib / 1024 << " MB\n";
}
