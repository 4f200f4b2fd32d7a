#include "libreoffice.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/process.h"

namespace testlo {

namespace fs = std::filesystem;

namespace {

std::string u8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Runs argv with standard output and error sent to `log`; returns the exit status (-1 when
// it could not be started or did not exit normally).

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace

int run(const std::vector<std::string>& argv, const fs::path& log) {
  try {
    const deid::ChildResult r = deid::run_child(argv, deid::current_env(), std::chrono::minutes(5));
    std::ofstream(log, std::ios::binary | std::ios::trunc) << r.out << r.err;
    return r.timed_out ? -1 : r.exit_code;
  } catch (const std::exception&) {
    return -1;  // the program could not be started
  }
}

fs::path soffice() { return deid::which("soffice", deid::current_env()).value_or(fs::path()); }

namespace {

// --- The read-back cache --------------------------------------------------------------
// Each start of LibreOffice takes seconds, and a test binary reads back many outputs.
// Under ctest a setup test (tests/support/collect_read_backs.sh) first runs each of the
// binary's read-back tests, in a process of its own as ctest runs it, with
// DEID_TEST_LO_COLLECT set: each conversion it asks for is only recorded (and answered
// with nothing converted: that run checks nothing). Then the script converts the
// recorded documents of each filter by one start of LibreOffice into the cache folder,
// under the content of the document. The tests proper then
// take their documents' conversions from there, the checks unchanged; a document not
// there (its content differs, or no setup run filled the cache) is converted on the spot.
// A binary that uses the cache names its folder at build time (DEID_TEST_LO_CACHE_DIR);
// DEID_TEST_LO_CACHE overrides it.

std::optional<fs::path> cache_folder() {
  const char* dir = std::getenv("DEID_TEST_LO_CACHE");
  if (dir != nullptr && *dir != '\0') return fs::path(dir);
#ifdef DEID_TEST_LO_CACHE_DIR
  return fs::path(DEID_TEST_LO_CACHE_DIR);
#else
  return std::nullopt;
#endif
}

// The installed LibreOffice, by its program's size and time: a conversion cached by
// another version is not used.
std::string soffice_stamp() {
  std::error_code ec;
  const fs::path exe = fs::canonical(soffice(), ec);
  if (ec) return {};
  const fs::path bin = exe.parent_path() / "soffice.bin";
  const fs::path& p = fs::exists(bin, ec) ? bin : exe;
  const auto size = fs::file_size(p, ec);
  const auto time = fs::last_write_time(p, ec).time_since_epoch().count();
  return u8(p) + "|" + std::to_string(size) + "|" + std::to_string(time);
}

bool collecting() {
  const char* c = std::getenv("DEID_TEST_LO_COLLECT");
  return c != nullptr && *c != '\0' && cache_folder();
}

// 128 bits of FNV-1a (two 64-bit runs from different starts), in hex.
struct Fnv {
  std::uint64_t a = 0xcbf29ce484222325ULL, b = 0x84222325cbf29ce4ULL;
  void add(std::string_view s) {
    for (const char ch : s) {
      a = (a ^ static_cast<unsigned char>(ch)) * 0x100000001b3ULL;
      b = (b ^ static_cast<unsigned char>(ch)) * 0x100000001b3ULL;
    }
    // The length too, so that pieces cannot run into one another.
    const std::string n = "\x1f" + std::to_string(s.size()) + "\x1f";
    for (const char ch : n) a = (a ^ static_cast<unsigned char>(ch)) * 0x100000001b3ULL;
  }
  std::string hex() const {
    char buf[33];
    std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return buf;
  }
};

// The key of one conversion: LibreOffice's version, the filter and extensions, and the
// document's content. A package is keyed by its entries in order (name, inflated bytes,
// how they are stored), not by its own bytes, whose zip headers carry the time it was
// written.
std::string conversion_key(const fs::path& doc, const std::string& filter, const std::string& in_ext,
                           const std::string& out_ext) {
  static const std::string stamp = soffice_stamp();
  Fnv h;
  h.add(stamp);
  h.add(filter);
  h.add(in_ext);
  h.add(out_ext);
  int err = 0;
  zip_t* za = zip_open(doc.c_str(), ZIP_RDONLY, &err);
  bool read = false;
  if (za != nullptr) {
    read = true;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n && read; ++i) {
      const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
      zip_file_t* f = name ? zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0) : nullptr;
      if (f == nullptr) {
        read = false;
        break;
      }
      std::string data;
      char buf[1 << 15];
      for (zip_int64_t got; (got = zip_fread(f, buf, sizeof buf)) > 0;) data.append(buf, static_cast<std::size_t>(got));
      zip_fclose(f);
      zip_stat_t st;
      zip_stat_init(&st);
      const bool stated = zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) == 0;
      h.add(name);
      h.add(data);
      h.add(stated ? std::to_string(st.comp_method) + "/" + std::to_string(st.comp_size) : "?");
    }
    zip_discard(za);
  }
  if (!read) {  // not a package (or a broken one): its bytes
    h = Fnv();
    h.add(stamp);
    h.add(filter);
    h.add(in_ext);
    h.add(out_ext);
    h.add("bytes");
    h.add(slurp(doc));
  }
  return h.hex();
}

// Records `docs` for the conversion after the collecting runs: copied under their keys
// into a folder per (filter, extensions), with those in the file "job", one a line.
void record(const std::vector<fs::path>& docs, const std::string& filter, const std::string& in_ext,
            const std::string& out_ext) {
  Fnv g;
  g.add(filter);
  g.add(in_ext);
  g.add(out_ext);
  const fs::path group = *cache_folder() / "pending" / g.hex();
  fs::create_directories(group / "in");
  std::ofstream(group / "job", std::ios::binary | std::ios::trunc) << filter << "\n" << in_ext << "\n" << out_ext << "\n";
  for (const fs::path& doc : docs) {
    const fs::path to = group / "in" / (conversion_key(doc, filter, in_ext, out_ext) + in_ext);
    std::error_code ec;
    fs::copy_file(doc, to, fs::copy_options::overwrite_existing, ec);
  }
}

// The cached conversions of all of `docs`, or nothing when one is missing.
std::optional<std::vector<std::string>> cached(const std::vector<fs::path>& docs, const std::string& filter,
                                               const std::string& in_ext, const std::string& out_ext) {
  const std::optional<fs::path> folder = cache_folder();
  if (!folder) return std::nullopt;
  std::vector<std::string> outs;
  for (const fs::path& doc : docs) {
    const fs::path made = *folder / (conversion_key(doc, filter, in_ext, out_ext) + ".out");
    std::error_code ec;
    if (!fs::is_regular_file(made, ec)) return std::nullopt;
    outs.push_back(slurp(made));
  }
  return outs;
}

// Converts each of `docs` (copied as "docN" + `in_ext`) with `filter` in one start of
// LibreOffice; the outputs' contents ("docN" + `out_ext`) in the order of `docs`, "" for
// one that failed (a test failure). Nothing when soffice is missing.
std::optional<std::vector<std::string>> convert_all(const std::vector<fs::path>& docs, const fs::path& workdir,
                                                    const std::string& filter, const std::string& in_ext,
                                                    const std::string& out_ext) {
  const fs::path exe = soffice();
  if (exe.empty()) return std::nullopt;
  if (collecting()) {  // empty conversions: the test goes on to ask for the next ones
    record(docs, filter, in_ext, out_ext);
    return std::vector<std::string>(docs.size());
  }
  if (auto outs = cached(docs, filter, in_ext, out_ext)) return outs;
  // A folder of its own for every start: profile, inputs, outputs and log.
  std::string templ = u8(workdir / "lo-XXXXXX");
  if (::mkdtemp(templ.data()) == nullptr) {
    ADD_FAILURE() << "cannot create a folder under " << u8(workdir);
    return std::nullopt;
  }
  const fs::path dir(templ);
  std::vector<std::string> argv{"timeout", "300", u8(exe), "-env:UserInstallation=file://" + u8(dir / "profile"),
                                "--headless", "--norestore", "--convert-to", filter,
                                "--outdir", u8(dir / "out")};
  // The inputs are copied under plain names: an output's own name may hold any character.
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const fs::path input = dir / ("doc" + std::to_string(i) + in_ext);
    fs::copy_file(docs[i], input);
    argv.push_back(u8(input));
  }
  const int rc = run(argv, dir / "soffice.log");
  std::vector<std::string> outs;
  bool ok = true;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const fs::path made = dir / "out" / ("doc" + std::to_string(i) + out_ext);
    if (rc != 0 || !fs::exists(made)) {
      ADD_FAILURE() << "LibreOffice could not read " << u8(docs[i]) << " (exit " << rc
                    << "): " << slurp(dir / "soffice.log");
      ok = false;
      outs.emplace_back();
      continue;
    }
    outs.push_back(slurp(made));
  }
  if (ok) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  return outs;
}

}  // namespace

std::optional<std::vector<std::string>> converted(const std::vector<fs::path>& docs, const fs::path& workdir,
                                                  const std::string& filter, const std::string& in_ext,
                                                  const std::string& out_ext) {
  return convert_all(docs, workdir, filter, in_ext, out_ext);
}

std::optional<std::vector<std::string>> texts_of(const std::vector<fs::path>& docs, const fs::path& workdir) {
  auto texts = convert_all(docs, workdir, "txt:Text (encoded):UTF8", ".docx", ".txt");
  if (texts)
    for (std::string& text : *texts)
      if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return texts;
}

std::optional<std::vector<std::string>> resaved(const std::vector<fs::path>& docs, const fs::path& workdir,
                                                const std::string& ext) {
  return convert_all(docs, workdir, ext.substr(1), ext == ".docx" ? ".docx" : ext, ext == ".docx" ? ".docx" : ext);
}

std::optional<std::string> text_of(const fs::path& docx, const fs::path& workdir) {
  auto texts = texts_of({docx}, workdir);
  if (!texts) return std::nullopt;
  return std::move(texts->front());
}

void expect_reads_all(const std::vector<Expect>& docs, const fs::path& workdir) {
  std::vector<fs::path> paths;
  for (const Expect& d : docs) paths.push_back(d.docx);
  const auto texts = texts_of(paths, workdir);
  if (!texts) {
    std::cerr << "[ note     ] soffice not found: outputs not read back\n";
    return;
  }
  for (std::size_t i = 0; i < docs.size(); ++i) {
    SCOPED_TRACE("read back by LibreOffice: " + u8(docs[i].docx.filename()));
    for (const std::string& s : docs[i].present)
      EXPECT_NE((*texts)[i].find(s), std::string::npos) << "missing \"" << s << "\" in\n" << (*texts)[i];
    for (const std::string& s : docs[i].absent)
      EXPECT_EQ((*texts)[i].find(s), std::string::npos) << "still \"" << s << "\" in\n" << (*texts)[i];
  }
}

void expect_reads(const fs::path& docx, const fs::path& workdir, const std::vector<std::string>& present,
                  const std::vector<std::string>& absent) {
  expect_reads_all({{docx, present, absent}}, workdir);
}

}  // namespace testlo
