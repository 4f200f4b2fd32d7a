/*
 * Package opens an Office zip read-only through libzip and serves its parts, and first refuses
 * files that begin as an OLE compound file. Every read goes through the mutex-guarded Zip and is
 * checked for encryption and against a per-part and a running total inflated size. replace and
 * remove only record edits in memory: read returns a replaced part's new content at once, while
 * save applies both to a copy of the input file, never to the open archive. The relationship
 * helpers turn targets into part names resolved against the source part's folder.
 */
#include "package.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>

#include "base/error.h"
#include "base/paths.h"
#include "base/system_message.h"

namespace deid {

namespace fs = std::filesystem;

// libzip allows one user of an archive at a time, and the pictures of a document are
// read from several threads: every use of the archive, and the count of what it has
// inflated so far, goes through the mutex.
struct Package::Zip {
  // Opened read-only, so the destructor discards the handle rather than writing anything back.
  zip_t* za = nullptr;
  std::mutex mutex;
  ~Zip() {
    if (za) zip_discard(za);
  }
};

namespace {

// Why libzip failed, in the user's language: the system's reason when it has one.
std::string zip_reason(zip_t* za) {
  // An operating-system error (a nonzero system code) gets the system's own wording; any other
  // failure falls back to libzip's numeric code.
  zip_error_t* e = zip_get_error(za);
  if (zip_error_system_type(e) == ZIP_ET_SYS && zip_error_code_system(e) != 0)
    return system_message(zip_error_code_system(e));
  return "壓縮檔錯誤（代碼 " + std::to_string(zip_error_code_zip(e)) + "）";
}

// The eight-byte signature of an OLE compound file, the container of password-protected Office
// files and of the older binary formats.
constexpr unsigned char OLE_MAGIC[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The folder part of a part name ("word/document.xml" -> "word/").
std::string folder_of(std::string_view part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A relationship target resolved against a folder, with "." and ".." segments removed.
std::string resolve(const std::string& folder, std::string_view target) {
  // A leading slash means the package root. Example: folder "word/" and target "../media/a.png"
  // give segments word, .., media, a.png, which become "media/a.png". A ".." at the root is
  // dropped, so the result never climbs out of the package.
  std::string joined = !target.empty() && target.front() == '/' ? std::string(target.substr(1)) : folder + std::string(target);
  std::vector<std::string> segs;
  std::stringstream ss(joined);
  for (std::string seg; std::getline(ss, seg, '/');) {
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
    } else {
      segs.push_back(seg);
    }
  }
  std::string out;
  for (const auto& s : segs) out += (out.empty() ? "" : "/") + s;
  return out;
}

const char* const NOT_A_PACKAGE = "無法開啟：這不是有效的 Office 文件（檔案不是 zip 格式，或已截斷、損毀）";

}  // namespace

Package::Package(const fs::path& path, std::size_t max_part, std::size_t max_total)
    : path_(path), zip_(std::make_unique<Zip>()), max_part_(max_part), max_total_(max_total) {
  {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      std::error_code ec;
      throw Error(fs::exists(path, ec) ? "無法讀取檔案（權限不足？）" : "找不到檔案");
    }
    // Zeroed, so a file shorter than eight bytes fails the gcount test and is left for zip_open to
    // refuse.
    unsigned char head[8] = {};
    f.read(reinterpret_cast<char*>(head), sizeof head);
    if (f.gcount() == sizeof head && std::memcmp(head, OLE_MAGIC, sizeof head) == 0)
      throw Error("無法開啟：這是加密（受密碼保護）或舊式格式的 Office 檔案；請先移除密碼，或另存成新格式後再處理");
  }
  int err = 0;
  // ZIP_CHECKCONS asks libzip to check the archive's consistency on opening, so a truncated zip
  // fails here rather than on a later read.
  zip_->za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (zip_->za == nullptr) throw Error(NOT_A_PACKAGE);
}

Package::~Package() = default;
Package::Package(Package&&) noexcept = default;

bool Package::has(std::string_view part) const {
  const std::lock_guard lock(zip_->mutex);
  return zip_name_locate(zip_->za, std::string(part).c_str(), 0) >= 0;
}

std::vector<std::string> Package::part_names() const {
  std::vector<std::string> names;
  const std::lock_guard lock(zip_->mutex);
  const zip_int64_t n = zip_get_num_entries(zip_->za, 0);
  for (zip_int64_t i = 0; i < n; ++i)
    if (const char* name = zip_get_name(zip_->za, static_cast<zip_uint64_t>(i), 0)) names.emplace_back(name);
  return names;
}

std::string Package::read(std::string_view part) const {
  // A replaced part is returned from memory before locking and is not counted in inflated_.
  if (const auto r = replaced_.find(std::string(part)); r != replaced_.end()) return r->second;
  const std::string name(part);
  const std::lock_guard lock(zip_->mutex);
  const zip_int64_t idx = zip_name_locate(zip_->za, name.c_str(), 0);
  if (idx < 0) throw Error("無法開啟：文件缺少必要的內容（" + name + "）");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_->za, static_cast<zip_uint64_t>(idx), 0, &st) != 0) throw Error(NOT_A_PACKAGE);
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    throw Error("無法開啟：文件內容已加密（" + name + "）");
  const auto too_big = [&] {
    return Error("無法開啟：文件內容解壓後過大（" + name + "），可能是惡意的壓縮炸彈檔案");
  };
  // The declared size is tested before inflating anything. inflated_ is the running total over
  // every earlier read of this package and is only touched under the lock.
  if ((st.valid & ZIP_STAT_SIZE) && (st.size > max_part_ || inflated_ + st.size > max_total_)) throw too_big();
  zip_file_t* zf = zip_fopen_index(zip_->za, static_cast<zip_uint64_t>(idx), 0);
  if (zf == nullptr) throw Error(NOT_A_PACKAGE);
  std::string data;
  char buf[1 << 16];
  while (true) {
    const zip_int64_t n = zip_fread(zf, buf, sizeof buf);
    if (n < 0) {
      zip_fclose(zf);
      throw Error("無法開啟：文件內容已損毀（" + name + "）");
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    // The declared size may lie: the limit holds for what actually comes out.
    if (data.size() > max_part_ || inflated_ + data.size() > max_total_) {
      zip_fclose(zf);
      throw too_big();
    }
  }
  zip_fclose(zf);
  // Only a part read to its end adds to the total; a failed read adds nothing.
  inflated_ += data.size();
  return data;
}

std::unique_ptr<pugi::xml_document> Package::read_xml(std::string_view part) const {
  const std::string bytes = read(part);
  auto doc = std::make_unique<pugi::xml_document>();
  // Keep the part as it was: white-space-only text, the declaration, comments and
  // processing instructions; line ends untouched. Entities are never expanded.
  const unsigned opts = (pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_declaration | pugi::parse_pi |
                         pugi::parse_comments | pugi::parse_doctype) & ~pugi::parse_eol;
  const pugi::xml_parse_result r = doc->load_buffer(bytes.data(), bytes.size(), opts, pugi::encoding_utf8);
  if (!r) throw Error("無法讀取文件內容（" + std::string(part) + "）：XML 格式錯誤（" + r.description() + "）");
  // Office packages never carry a DTD (the package format forbids it); one that does was
  // made to attack XML readers (entity expansion) and is refused rather than half-read.
  for (pugi::xml_node n : doc->children())
    if (n.type() == pugi::node_doctype)
      throw Error("無法讀取文件內容（" + std::string(part) + "）：含有 Office 文件不允許的 DOCTYPE 宣告，檔案可能遭到竄改");
  if (!doc->document_element()) throw Error("無法讀取文件內容（" + std::string(part) + "）：內容是空的");
  return doc;
}

// Example: "word/document.xml" reads "word/_rels/document.xml.rels". A part without a
// relationships file gets an empty map. Elements are matched by a name ending in "Relationship",
// whatever their prefix. External targets are left out, and a repeated Id keeps the last target.
std::map<std::string, std::string> Package::relationships(std::string_view part) const {
  const std::string folder = folder_of(part);
  const std::string file = std::string(part).substr(folder.size());
  const std::string rels = folder + "_rels/" + file + ".rels";
  std::map<std::string, std::string> out;
  if (!has(rels)) return out;
  const auto doc = read_xml(rels);
  for (pugi::xml_node rel : doc->document_element().children()) {
    if (std::string_view(rel.name()).ends_with("Relationship") && std::string_view(rel.attribute("TargetMode").value()) != "External")
      out[rel.attribute("Id").value()] = resolve(folder, rel.attribute("Target").value());
  }
  return out;
}

// Returns the first package-level relationship whose Type ends with `type_suffix`, resolved from
// the root; empty when there is no root relationships file or no match.
std::string Package::main_part(std::string_view type_suffix) const {
  if (!has("_rels/.rels")) return {};
  const auto doc = read_xml("_rels/.rels");
  for (pugi::xml_node rel : doc->document_element().children())
    if (std::string_view(rel.attribute("Type").value()).ends_with(type_suffix))
      return resolve("", rel.attribute("Target").value());
  return {};
}

// A later replace of the same part overwrites the earlier one.
void Package::replace(std::string part, std::string content) { replaced_[std::move(part)] = std::move(content); }

void Package::replace_xml(std::string part, const pugi::xml_document& doc) { replace(std::move(part), xml_bytes(doc)); }

void Package::remove(std::string part) { removed_.push_back(std::move(part)); }

void Package::save(const fs::path& out) const {
  std::error_code ec;
  // Working on a copy leaves every entry that was not replaced with its original compressed bytes
  // and order.
  fs::copy_file(path_, out, fs::copy_options::overwrite_existing, ec);
  if (ec) throw Error("無法寫入輸出檔：" + system_message(ec));
  int err = 0;
  zip_t* za = zip_open(out.c_str(), 0, &err);
  if (za == nullptr) throw Error("無法寫入輸出檔（zip 錯誤 " + std::to_string(err) + "）");
  const auto fail = [&](const std::string& what) {
    const std::string msg = "無法寫入輸出檔（" + what + "）：" + zip_reason(za);
    zip_discard(za);
    return Error(msg);
  };
  for (const auto& [name, content] : replaced_) {
    // With freep 0, libzip does not take ownership of `content`, which stays alive in replaced_
    // until zip_close below.
    zip_source_t* src = zip_source_buffer(za, content.data(), content.size(), 0);
    if (src == nullptr) throw fail(name);
    const zip_int64_t idx = zip_name_locate(za, name.c_str(), 0);
    // A part keeps its time stamp (a new one gets the zip format's first day), so the
    // same input always gives the same bytes, whenever and on however many workers.
    std::time_t stamp = 315532800;  // 1980-01-01
    zip_stat_t st;
    zip_stat_init(&st);
    if (idx >= 0 && zip_stat_index(za, static_cast<zip_uint64_t>(idx), 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME) != 0)
      stamp = st.mtime;
    // An existing entry is replaced at its index; a new part is added and gets the first-day
    // stamp.
    const zip_int64_t at = idx >= 0 ? (zip_file_replace(za, static_cast<zip_uint64_t>(idx), src, ZIP_FL_ENC_UTF_8) == 0 ? idx : -1)
                                    : zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (at < 0) {
      // The source is freed here only because neither call took ownership of it.
      zip_source_free(src);
      throw fail(name);
    }
    if (zip_file_set_mtime(za, static_cast<zip_uint64_t>(at), stamp, 0) != 0) throw fail(name);
  }
  // Removals run after replacements, so a part both replaced and removed ends up absent.
  for (const std::string& name : removed_) {
    const zip_int64_t idx = zip_name_locate(za, name.c_str(), 0);
    if (idx >= 0 && zip_delete(za, static_cast<zip_uint64_t>(idx)) != 0) throw fail(name);
  }
  // No Office program reads such an entry, while an unpacking tool would write it outside
  // the folder it unpacks into.
  const zip_int64_t entries = zip_get_num_entries(za, 0);
  // Example: "../evil.txt", "/etc/x" and "C:temp" are deleted, while "a/..b" is kept.
  for (zip_int64_t i = 0; i < entries; ++i) {
    const char* name = zip_get_name(za, static_cast<zip_uint64_t>(i), 0);
    if (name != nullptr && leaves_folder(name) && zip_delete(za, static_cast<zip_uint64_t>(i)) != 0) throw fail(name);
  }
  // Nothing is written to `out` until zip_close; on failure, fail discards the changes and the
  // copied file stays as it was copied.
  if (zip_close(za) != 0) throw fail(path_utf8(out.filename()));
}

// A segment is exactly ".." between "/" or "\" separators, or at either end; "C:" style drive
// prefixes also count as leaving the folder.
bool leaves_folder(std::string_view name) {
  if (name.starts_with('/') || name.starts_with('\\')) return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    if (name.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

std::string xml_bytes(const pugi::xml_document& doc) {
  std::ostringstream os;
  // format_raw adds no indentation or line breaks, so the text nodes kept by read_xml's options
  // come back as they were.
  doc.save(os, "", pugi::format_raw, pugi::encoding_utf8);
  return os.str();
}

// Only namespace declarations on the root element are searched: a default namespace gives "",
// "xmlns:a" gives "a:", and an undeclared URI gives `fallback`.
std::string prefix_for(const pugi::xml_document& doc, std::initializer_list<std::string_view> uris,
                       std::string_view fallback) {
  for (pugi::xml_attribute a : doc.document_element().attributes()) {
    const std::string_view name = a.name();
    for (std::string_view uri : uris) {
      if (a.value() != uri) continue;
      if (name == "xmlns") return "";
      if (name.starts_with("xmlns:")) return std::string(name.substr(6)) + ":";
    }
  }
  return std::string(fallback);
}

}  // namespace deid
