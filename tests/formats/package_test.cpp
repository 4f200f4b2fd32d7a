// The Office Open XML package layer: what it refuses (and that a refused Word document
// leaves nothing in the output folder), and what it keeps when it saves.
#include "formats/package.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zip.h>

#include <chrono>
#include <functional>
#include <atomic>
#include <map>
#include <thread>

#include "base/error.h"
#include "formats/docx.h"
#include "formats/format_table.h"
#include "formats_fixture.h"
#include "ooxml_builder.h"
#include "tests/support/errors.h"

namespace {

using testpkg::Entry;

using testfiles::message_of;

std::string ok_document() { return testpkg::document_xml("<w:p><w:r><w:t>王小明的紀錄</w:t></w:r></w:p>"); }

// ---------------------------------------------------------------------------
// Files that are refused

struct BadInput {
  const char* name;
  const char* message;  // a part of the message the user sees
  std::function<void(const fs::path&)> write;
};

std::vector<BadInput> bad_inputs() {
  return {
      {"renamed text file", "不是有效的 Office 文件",
       [](const fs::path& p) { spit(p, "這是一般的文字檔，只是副檔名改成了 .docx。\n王小明 0912-345-678\n"); }},
      {"empty file", "不是有效的 Office 文件", [](const fs::path& p) { spit(p, ""); }},
      {"truncated zip", "不是有效的 Office 文件",
       [](const fs::path& p) {
         testpkg::write_zip(p, testpkg::docx_entries(ok_document()));
         const std::string bytes = slurp(p);
         spit(p, bytes.substr(0, bytes.size() / 2));
       }},
      {"zip cut just before its end record", "不是有效的 Office 文件",
       [](const fs::path& p) {
         testpkg::write_zip(p, testpkg::docx_entries(ok_document()));
         const std::string bytes = slurp(p);
         spit(p, bytes.substr(0, bytes.size() - 10));
       }},
      {"encrypted Office file (OLE compound file)", "加密",
       [](const fs::path& p) {
         spit(p, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\x5A') + "EncryptedPackage");
       }},
      {"zip without word/document.xml", "缺少 word/document.xml",
       [](const fs::path& p) { testpkg::write_zip(p, {{"readme.txt", "王小明"}, {"data/a.xml", "<a/>"}}); }},
      {"main document relationship pointing to a missing part", "缺少 word/document2.xml",
       [](const fs::path& p) {
         auto entries = testpkg::docx_entries(ok_document());
         for (Entry& e : entries)
           if (e.name == "_rels/.rels") e.data.replace(e.data.find("word/document.xml"), 17, "word/document2.xml");
         testpkg::write_zip(p, entries);
       }},
      {"workbook named .docx", "不是 Word 文件",
       [](const fs::path& p) {
         testpkg::write_zip(
             p, {{"[Content_Types].xml",
                  "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                  "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                  "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/></Types>"},
                 {"_rels/.rels",
                  "<?xml version=\"1.0\"?><Relationships "
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                  "Target=\"xl/workbook.xml\"/></Relationships>"},
                 {"xl/workbook.xml",
                  "<?xml version=\"1.0\"?><workbook "
                  "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>"}});
       }},
      {"document part without a body", "找不到文件本文",
       [](const fs::path& p) {
         testpkg::write_zip(p, testpkg::docx_entries("<?xml version=\"1.0\"?><w:document xmlns:w=\"" +
                                                     std::string(testpkg::W_NS) + "\"/>"));
       }},
      {"malformed XML", "XML 格式錯誤",
       [](const fs::path& p) {
         std::string doc = ok_document();
         doc.erase(doc.find("</w:r>"), 6);  // an element left open
         testpkg::write_zip(p, testpkg::docx_entries(doc));
       }},
      {"entity expansion attack (billion laughs)", "DOCTYPE",
       [](const fs::path& p) {
         std::string dtd = "<!DOCTYPE w:document [\n<!ENTITY lol \"lol\">\n";
         for (int i = 1; i <= 9; ++i) {
           dtd += "<!ENTITY lol" + std::to_string(i) + " \"";
           for (int k = 0; k < 10; ++k) dtd += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
           dtd += "\">\n";
         }
         dtd += "]>\n";
         std::string doc = testpkg::document_xml("<w:p><w:r><w:t>&lol9;</w:t></w:r></w:p>");
         doc.insert(doc.find("<w:document"), dtd);
         testpkg::write_zip(p, testpkg::docx_entries(doc));
       }},
      {"part whose stored bytes are damaged (CRC error)", "損毀",
       [](const fs::path& p) {
         auto entries = testpkg::docx_entries(ok_document());
         for (Entry& e : entries) e.deflate = false;  // so that the text can be found in the file
         testpkg::write_zip(p, entries);
         std::string bytes = slurp(p);
         const std::size_t at = bytes.find("王小明");
         ASSERT_NE(at, std::string::npos);
         bytes.replace(at, 9, "陳大文");
         spit(p, bytes);
       }},
  };
}

class BadPackageTest : public FormatsTest {};

TEST_F(BadPackageTest, EachIsRefusedWithItsMessageAndLeavesNoOutput) {
  for (const BadInput& c : bad_inputs()) {
    SCOPED_TRACE(c.name);
    const fs::path src = in / "紀錄.docx";
    c.write(src);
    const std::string before = slurp(src);

    EXPECT_NE(message_of([&] { deid::read_docx_text(src); }).find(c.message), std::string::npos)
        << message_of([&] { deid::read_docx_text(src); });
    const std::string msg = message_of([&] { deid::mask_docx(src, "紀錄.docx", {}, run); });
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    EXPECT_TRUE(outdir_entries().empty()) << "left in the output folder: " << ::testing::PrintToString(outdir_entries());
    EXPECT_EQ(slurp(src), before) << "the input was changed";
    fs::remove(src);
    for (const auto& e : fs::directory_iterator(out)) fs::remove_all(e.path());  // one case's leftovers
  }
}

TEST_F(BadPackageTest, MissingFile) {
  EXPECT_EQ(message_of([&] { deid::mask_docx(in / "沒有這個檔.docx", "沒有這個檔.docx", {}, run); }), "找不到檔案");
  EXPECT_TRUE(outdir_entries().empty());
}

TEST_F(BadPackageTest, EncryptedPartIsRefused) {
  if (!zip_encryption_method_supported(ZIP_EM_AES_256, 1)) GTEST_SKIP() << "this libzip cannot encrypt";
  const fs::path src = in / "紀錄.docx";
  testpkg::write_zip(src, testpkg::docx_entries(ok_document()));
  int err = 0;
  zip_t* za = zip_open(src.c_str(), 0, &err);
  ASSERT_NE(za, nullptr);
  ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(zip_name_locate(za, "word/document.xml", 0)),
                                    ZIP_EM_AES_256, "secret"),
            0);
  ASSERT_EQ(zip_close(za), 0);
  const std::string msg = message_of([&] { deid::mask_docx(src, "紀錄.docx", {}, run); });
  EXPECT_NE(msg.find("加密"), std::string::npos) << msg;
  EXPECT_TRUE(outdir_entries().empty());
}

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A document part that inflates past MAX_PART_BYTES is refused from its stated size,
// before anything is inflated: quickly, and without the memory it would take.
TEST_F(BadPackageTest, ZipBombIsRefusedQuicklyWithoutInflating) {
  const fs::path src = in / "炸彈.docx";
  testpkg::write_zero_bomb(src, "word/document.xml", deid::MAX_PART_BYTES + (std::uint64_t{1} << 20));
  ASSERT_LT(fs::file_size(src), deid::MAX_PART_BYTES / 100);  // it is a bomb: small on disk

  const long rss_before = peak_rss_kib();
  const auto start = std::chrono::steady_clock::now();
  const std::string msg = message_of([&] { deid::mask_docx(src, "炸彈.docx", {}, run); });
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_NE(msg.find("壓縮炸彈"), std::string::npos) << msg;
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_LT(peak_rss_kib() - rss_before, static_cast<long>(deid::MAX_PART_BYTES / 4 / 1024))
      << "the part was inflated into memory";
  EXPECT_TRUE(outdir_entries().empty());
}

// ---------------------------------------------------------------------------
// Reading

// The pictures of a document are read from several threads at once, and libzip allows
// one user of an archive at a time: every part read concurrently comes out whole, and
// the inflation budget counts every byte once (a lost count would let a bomb through).
TEST_F(FormatsTest, PartsReadFromSeveralThreadsComeOutWholeAndCountOnce) {
  const fs::path src = in / "many.docx";
  std::vector<Entry> entries;
  std::map<std::string, std::string> want;
  for (int i = 0; i < 24; ++i) {
    std::string body;
    for (int k = 0; k < 4000; ++k) body += std::to_string(i * 7919 + k * 31 % 977) + ",";
    const std::string name = "word/media/part" + std::to_string(i) + ".bin";
    entries.push_back({name, body});
    want[name] = body;
  }
  testpkg::write_zip(src, entries);
  std::size_t total = 0;
  for (const auto& [name, body] : want) total += body.size();

  // Room for every part once: all reads succeed, every part whole.
  {
    const deid::Package package(src, deid::MAX_PART_BYTES, total);
    std::vector<std::string> got(want.size());
    std::vector<std::thread> threads;
    std::atomic<std::size_t> next{0};
    std::vector<std::string> names;
    for (const auto& [name, body] : want) names.push_back(name);
    std::atomic<int> failures{0};
    for (int t = 0; t < 6; ++t)
      threads.emplace_back([&] {
        for (std::size_t k; (k = next++) < names.size();) {
          try {
            got[k] = package.read(names[k]);
          } catch (const std::exception&) {
            ++failures;
          }
        }
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(got[k], want[names[k]]) << names[k];
  }
  // One byte short: exactly one read is refused, whichever thread comes last.
  {
    const deid::Package package(src, deid::MAX_PART_BYTES, total - 1);
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    std::atomic<std::size_t> next{0};
    std::vector<std::string> names;
    for (const auto& [name, body] : want) names.push_back(name);
    for (int t = 0; t < 6; ++t)
      threads.emplace_back([&] {
        for (std::size_t k; (k = next++) < names.size();) {
          try {
            (void)package.read(names[k]);
          } catch (const deid::Error& e) {
            if (std::string(e.what()).find("壓縮炸彈") != std::string::npos) ++refused;
          }
        }
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(refused.load(), 1);
  }
}

TEST_F(FormatsTest, RelationshipTargetsResolveToPartNames) {
  const fs::path src = in / "rels.docx";
  const std::string rels_ns = "http://schemas.openxmlformats.org/package/2006/relationships";
  const auto rel = [](const char* id, const char* target, const char* mode = nullptr) {
    return std::string("<Relationship Id=\"") + id + "\" Type=\"http://x/" + (id == std::string("rId1") ? "officeDocument" : id) +
           "\" Target=\"" + target + "\"" +
           (mode ? std::string(" TargetMode=\"") + mode + "\"" : "") + "/>";
  };
  testpkg::write_zip(src, {{"_rels/.rels", "<Relationships xmlns=\"" + rels_ns + "\">" +
                                               rel("rId1", "/word/document.xml") + "</Relationships>"},
                           {"word/document.xml", ok_document()},
                           {"word/_rels/document.xml.rels",
                            "<Relationships xmlns=\"" + rels_ns + "\">" + rel("rImg", "media/image1.png") +
                                rel("rUp", "../customXml/item1.xml") + rel("rAbs", "/word/styles.xml") +
                                rel("rDot", "./footer1.xml") + rel("rWeb", "https://example.com/a", "External") +
                                "</Relationships>"}});
  const deid::Package pkg(src);
  EXPECT_EQ(pkg.main_part("/officeDocument"), "word/document.xml");
  EXPECT_EQ(pkg.main_part("/nothing"), "");
  const std::map<std::string, std::string> want{{"rImg", "word/media/image1.png"},
                                                {"rUp", "customXml/item1.xml"},
                                                {"rAbs", "word/styles.xml"},
                                                {"rDot", "word/footer1.xml"}};
  EXPECT_EQ(pkg.relationships("word/document.xml"), want);
  EXPECT_TRUE(pkg.relationships("word/styles.xml").empty());
  EXPECT_NE(message_of([&] { pkg.read("word/none.xml"); }).find("缺少"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Saving

// Untouched parts keep their stored bytes (same CRC, method and compressed size: they are
// copied, not re-compressed) and their order; replaced, added and removed parts follow.
TEST_F(FormatsTest, SaveCopiesUntouchedPartsByteForByte) {
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "<row n=\"" + std::to_string(i) + "\">資料 " + std::to_string(i * 7) + "</row>";
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131) % 256);
  const std::vector<Entry> entries{
      {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"word/document.xml", ok_document()},
      {"word/media/image1.png", testpkg::tiny_png(), false},
      {"word/big.xml", "<rows>" + big + "</rows>"},
      {"word/blob.bin", binary, false},
      {"customXml/item1.xml", "<item>王小明</item>"},
      {"docProps/core.xml", "<core>\r\n<title>王小明</title>\r\n</core>"},
  };
  const fs::path src = in / "a.docx";
  testpkg::write_zip(src, entries);
  const auto before = testpkg::read_zip(src);

  deid::Package pkg(src);
  auto xml = pkg.read_xml("word/document.xml");
  pkg.replace_xml("word/document.xml", *xml);  // written back as parsed
  pkg.replace("word/new.xml", "<new/>");
  pkg.remove("customXml/item1.xml");
  const fs::path saved = out / "a.docx";
  pkg.save(saved);
  EXPECT_EQ(slurp(src), slurp(in / "a.docx")) << "the input was changed";

  const auto after = testpkg::read_zip(saved);
  std::vector<std::string> names;
  for (const auto& e : after) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "word/document.xml", "word/media/image1.png",
                                             "word/big.xml", "word/blob.bin", "docProps/core.xml", "word/new.xml"}));
  for (const auto& b : before) {
    if (b.name == "word/document.xml" || b.name == "customXml/item1.xml") continue;
    SCOPED_TRACE(b.name);
    auto a = std::find_if(after.begin(), after.end(), [&](const auto& e) { return e.name == b.name; });
    ASSERT_NE(a, after.end());
    EXPECT_TRUE(a->data == b.data);
    EXPECT_EQ(a->crc, b.crc);
    EXPECT_EQ(a->method, b.method);
    EXPECT_EQ(a->comp_size, b.comp_size);
  }
  EXPECT_EQ(testpkg::read_part(saved, "word/new.xml"), "<new/>");
  // document.xml parsed and written back unchanged keeps everything but the line end
  // after the declaration, which the XML writer does not keep (white space outside the
  // root element carries no meaning).
  std::string doc = ok_document();
  doc.erase(doc.find("?>\n") + 2, 1);
  EXPECT_EQ(testpkg::read_part(saved, "word/document.xml"), doc);

  // Another zip reader agrees.
  if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("unzip -tqq '" + S(saved) + "' >/dev/null 2>&1").c_str()), 0) << "unzip -t fails";
  }
}

// A part that is parsed, changed and written back keeps what nobody touched: the
// declaration, comments and processing instructions, namespaces (also unknown ones),
// unknown elements and attributes, xml:space, white space between elements, CR LF inside
// text, and escaped characters.
TEST_F(FormatsTest, ReplacedPartKeepsWhatWasNotTouched) {
  const std::string part =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<!-- written by some editor -->"
      "<?app-hint keep=\"me\"?>"
      "<w:document xmlns:w=\"" +
      std::string(testpkg::W_NS) +
      "\" xmlns:x=\"urn:example:unknown\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
      "mc:Ignorable=\"x\">\n"
      "  <w:body>\n"
      "    <x:custom x:a=\"1\"><x:inner>保留</x:inner></x:custom>\n"
      "    <w:p x:paraId=\"0A1B2C3D\"><!-- in a paragraph --><w:r><w:t xml:space=\"preserve\">  前後空白  </w:t></w:r>"
      "<w:r><w:t>TARGET</w:t></w:r></w:p>\n"
      "    <w:p><w:r><w:t>a &amp; b &lt; c &gt; d</w:t></w:r><w:r><w:t>行一\r\n行二</w:t></w:r></w:p>\n"
      "  </w:body>\n"
      "</w:document>";
  const fs::path src = in / "a.docx";
  testpkg::write_zip(src, testpkg::docx_entries(part));
  deid::Package pkg(src);
  auto xml = pkg.read_xml("word/document.xml");
  pugi::xml_node t = xml->select_node("//w:t[text()='TARGET']").node();
  ASSERT_TRUE(t);
  t.text().set("［姓名］");
  pkg.replace_xml("word/document.xml", *xml);
  pkg.save(out / "a.docx");

  std::string want = part;
  want.replace(want.find("TARGET"), 6, "［姓名］");
  EXPECT_EQ(testpkg::read_part(out / "a.docx", "word/document.xml"), want);
}

TEST_F(FormatsTest, SaveFailureIsAnErrorAndLeavesNothingAndATakenNameIsNeverReplaced) {
  const fs::path src = in / "a.docx";
  testpkg::write_zip(src, testpkg::docx_entries(ok_document()));
  run.output_folder = tmp / "no-such-folder";
  const std::string msg = message_of([&] { deid::mask_docx(src, "a.docx", pairs({{U"王小明", U"［姓名］"}}), run); });
  EXPECT_EQ(msg, "輸出資料夾不見了（可能已被移動或刪除）：" + S(tmp / "no-such-folder"));
  EXPECT_FALSE(fs::exists(tmp / "no-such-folder"));

  // The package is written to a temporary file, which takes the next free name when
  // something already holds the output's (here a folder): nothing is replaced and no
  // temporary file is left.
  run.output_folder = out;
  fs::create_directory(out / "a.docx");
  const fs::path got = deid::mask_docx(src, "a.docx", pairs({{U"王小明", U"［姓名］"}}), run);
  EXPECT_EQ(got, out / "a (2).docx");
  EXPECT_EQ(outdir_entries().size(), 2u);
  EXPECT_TRUE(fs::is_directory(out / "a.docx"));
}

// When a writer fails, the output folder is looked at before its temporary file goes: a
// folder that went away while the output was written is named as the cause whatever the
// writer said, and is not made again; in a folder that is fine the writer's message
// stands. Either way the temporary file is gone.
TEST_F(FormatsTest, AFailedWriteBlamesTheFolderOnlyWhenItIsTheCause) {
  const fs::path src = in / "a.txt";
  spit(src, "x");
  const std::string gone = "輸出資料夾不見了（可能已被移動或刪除）：" + S(out);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> write;
    std::string message;
  };
  const Case cases[] = {
      {"folder deleted while writing",
       [&](const fs::path& tmp_file) {
         spit(tmp_file, "part");
         fs::remove_all(out);
         throw deid::Error("無法寫入輸出檔（a.docx）：Write error: No such file or directory");
       },
       gone},
      {"folder replaced by a file while writing",
       [&](const fs::path&) {
         fs::remove_all(out);
         spit(out, "");
         throw std::runtime_error("basic_ios::clear: iostream error");
       },
       gone},
      {"writer fails in a good folder",
       [&](const fs::path& tmp_file) {
         spit(tmp_file, "part");
         throw deid::Error("無法儲存輸出 PDF");
       },
       "無法儲存輸出 PDF"},
  };
  for (const Case& c : cases) {
    fs::remove_all(out);
    fs::create_directories(out);
    EXPECT_EQ(message_of([&] { deid::write_output(src, "a.txt", run, c.write); }), c.message) << c.what;
    if (c.message == gone)
      EXPECT_FALSE(fs::is_directory(out)) << c.what << ": the folder was made again";
    else
      EXPECT_EQ(outdir_entries(), std::vector<std::string>{}) << c.what;
    fs::remove_all(out);
  }

  // A folder that is already gone is reported before anything is written.
  bool wrote = false;
  EXPECT_EQ(message_of([&] { deid::write_output(src, "a.txt", run, [&](const fs::path&) { wrote = true; }); }), gone);
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(fs::exists(out));
  fs::create_directories(out);  // for TearDown
}

}  // namespace
