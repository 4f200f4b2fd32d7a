// The packed model file (deid-jieba.bin): the arrays of jieba::Model written as they lie
// in memory, so that loading maps the file read-only and points the model's arrays into
// it: nothing is parsed or copied, and pages of the dictionary a run never looks up are
// read only from the page cache when touched. It is made by the build on the machine
// that uses it, hence native byte order, checked by a marker rather than converted; a
// checksum catches damage, Model::finish the rest.
//
// Reading the whole file for its checksum and index checks takes about a third of a
// short run's start, so a file checked whole is written into a record (the user's cache
// folder) by its identity: device, inode, size, both change times and its stored
// checksum. A later start that finds the file's identity there still checks the layout
// (marker, every count against the file's size, the padding) but not the checksum or the
// indexes. Any write to the file, a copy, a replacement or a truncation changes its
// identity, so such a file is checked whole again; a record that cannot be read or
// written only means checking whole every time.
//
// Layout: "DEIDJB02"; then, all covered by the checksum, the byte-order marker
// (uint32 0x01020304), the tag names as one '\n'-terminated list (uint64 byte count,
// bytes), unknown_cost (double) and each stored array in for_each_array's order (uint64
// element count, zero bytes up to the next multiple of 8 from the file's start, so that
// every element lies aligned where the file is mapped, elements); last the checksum
// (uint64).
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/segmenter/data_file.h"
#include "core/segmenter/jieba.h"

namespace deid::jieba {
namespace {

using detail::fail;

constexpr char MAGIC[8] = {'D', 'E', 'I', 'D', 'J', 'B', '0', '2'};
constexpr std::size_t ALIGN = 8;  // at least the alignment of every element type
constexpr std::uint32_t ORDER_MARK = 0x01020304;

// FNV-1a over 8-byte words with an extra shift, in four interleaved lanes (so that a
// load checks the whole file in well under a millisecond), then byte by byte over the
// tail. The lanes restart at every add(): saving and loading add the same pieces.
struct Hash {
  std::uint64_t lane[4] = {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL, 0x9e3779b97f4a7c15ULL, 0x7f4a7c159e3779b9ULL};
  static void mix(std::uint64_t& h, const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0x100000001b3ULL;
    h ^= h >> 29;
  }
  void add(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    // The lanes in locals: as members the compiler must assume the bytes read may be
    // them, and stores and reloads each one every step, several times slower.
    std::uint64_t a = lane[0], b = lane[1], c = lane[2], d = lane[3];
    for (; i + 32 <= n; i += 32) {
      mix(a, p + i);
      mix(b, p + i + 8);
      mix(c, p + i + 16);
      mix(d, p + i + 24);
    }
    for (; i + 8 <= n; i += 8) mix(a, p + i);
    for (; i < n; ++i) a = (a ^ p[i]) * 0x100000001b3ULL;
    lane[0] = a, lane[1] = b, lane[2] = c, lane[3] = d;
  }
  std::uint64_t digest() const {
    std::uint64_t h = lane[0];
    for (int k = 1; k < 4; ++k) h = ((h ^ lane[k]) * 0x100000001b3ULL) ^ (h >> 31);
    return h;
  }
};

// The stored arrays, in file order; reading and writing walk the same list.
template <class M, class F>  // M is Model or const Model
void for_each_array(M& m, F&& f) {
  f(m.chr), f(m.child), f(m.cost), f(m.tag), f(m.word);
  f(m.state_pos), f(m.state_tag), f(m.start), f(m.trans_begin), f(m.trans_to), f(m.trans_p);
  f(m.cs_char), f(m.cs_begin), f(m.cs_state), f(m.em_char), f(m.em_begin), f(m.em_state), f(m.em_p);
  f(m.fold_from), f(m.fold_to);
}

std::string joined_tags(const Model& m) {
  std::string s;
  for (const auto& t : m.tags) s += t + '\n';
  return s;
}

}  // namespace

void save_packed(const Model& m, const std::filesystem::path& file) {
  std::filesystem::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) fail("cannot write " + tmp.string());
    Hash hash;
    std::uint64_t at = 0;
    const auto put = [&](const void* p, std::size_t n) {
      out.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
      hash.add(p, n);
      at += n;
    };
    out.write(MAGIC, sizeof MAGIC);
    at = sizeof MAGIC;
    put(&ORDER_MARK, sizeof ORDER_MARK);
    const std::string tag_text = joined_tags(m);
    const std::uint64_t tag_bytes = tag_text.size();
    put(&tag_bytes, sizeof tag_bytes);
    put(tag_text.data(), tag_text.size());
    put(&m.unknown_cost, sizeof m.unknown_cost);
    for_each_array(m, [&](const auto& v) {
      const std::uint64_t count = v.size();
      put(&count, sizeof count);
      static constexpr char zeros[ALIGN] = {};
      put(zeros, (ALIGN - at % ALIGN) % ALIGN);
      put(v.data(), v.size() * sizeof(v[0]));
    });
    const std::uint64_t digest = hash.digest();
    out.write(reinterpret_cast<const char*>(&digest), sizeof digest);
    if (!out.flush()) fail("cannot write " + tmp.string());
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  if (ec) fail("cannot write " + file.string());
}

namespace {

#ifndef _WIN32
// A changed file keeps its change time when the change falls within the clock tick the
// time was taken in (a few milliseconds): a file younger than this is never recorded.
constexpr long long SETTLED_SECONDS = 2;
// The record keeps this many checked files (builds, installed copies), the newest last.
constexpr std::size_t RECORD_LINES = 16;

// What tells the file apart from every other file and every other content of itself
// without reading it: its device, inode, size and both change times (the status change
// time cannot be set back by hand), and the checksum it stores.
std::string identity_of(const struct stat& st, std::uint64_t stored) {
  return std::to_string(st.st_dev) + ' ' + std::to_string(st.st_ino) + ' ' + std::to_string(st.st_size) + ' ' +
         std::to_string(st.st_mtim.tv_sec) + '.' + std::to_string(st.st_mtim.tv_nsec) + ' ' +
         std::to_string(st.st_ctim.tv_sec) + '.' + std::to_string(st.st_ctim.tv_nsec) + ' ' + std::to_string(stored);
}

std::vector<std::string> record_lines(const std::filesystem::path& record) {
  std::vector<std::string> lines;
  std::ifstream in(record, std::ios::binary);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// Adds `identity` to the record (through a temporary file renamed into place, so a
// reader never sees half a record). A record that cannot be written only costs the
// next start a whole check.
void remember(const std::filesystem::path& record, const std::string& identity) {
  std::error_code ec;
  std::filesystem::create_directories(record.parent_path(), ec);
  std::vector<std::string> lines = record_lines(record);
  std::erase(lines, identity);
  lines.push_back(identity);
  if (lines.size() > RECORD_LINES) lines.erase(lines.begin(), lines.end() - RECORD_LINES);
  std::filesystem::path tmp = record;
  tmp += "." + std::to_string(::getpid()) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    for (const std::string& l : lines) out << l << '\n';
    if (!out.flush()) {
      std::filesystem::remove(tmp, ec);
      return;
    }
  }
  std::filesystem::rename(tmp, record, ec);
  if (ec) std::filesystem::remove(tmp, ec);
}
#endif

// The whole file in memory that stays put: mapped read-only where the system can map
// files, else read into a buffer aligned for every element type. `whole` maps every page
// at once (the checksum reads them all, and one call maps them for far less than a
// fault per page); `identity` is set to the file's identity where the system has one.
std::shared_ptr<const void> map_file(const std::filesystem::path& file, std::uint64_t& size,
                                     [[maybe_unused]] const std::filesystem::path& record,
                                     [[maybe_unused]] std::int64_t now, bool& checked_before,
                                     std::string& identity, bool& settled) {
  checked_before = false;
  settled = false;
#ifndef _WIN32
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + file.string());
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
    ::close(fd);
    fail(st.st_size == 0 ? "truncated " + file.string() : "cannot read " + file.string());
  }
  size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t stored = 0;
  if (!record.empty() && size >= sizeof stored &&
      ::pread(fd, &stored, sizeof stored, static_cast<off_t>(size - sizeof stored)) == sizeof stored) {
    identity = identity_of(st, stored);
    const std::vector<std::string> lines = record_lines(record);
    checked_before = std::find(lines.begin(), lines.end(), identity) != lines.end();
    settled = now - st.st_ctim.tv_sec >= SETTLED_SECONDS && now - st.st_mtim.tv_sec >= SETTLED_SECONDS;
  }
  void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | (checked_before ? 0 : MAP_POPULATE), fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) fail("cannot read " + file.string());
  return std::shared_ptr<const void>(p, [size](const void* q) { ::munmap(const_cast<void*>(q), size); });
#else
  std::ifstream in(file, std::ios::binary);
  if (!in) fail("cannot open " + file.string());
  std::error_code ec;
  size = std::filesystem::file_size(file, ec);
  if (ec) fail("cannot read " + file.string());
  std::shared_ptr<std::uint64_t[]> buffer(new std::uint64_t[size / sizeof(std::uint64_t) + 1]);
  if (!in.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(size))) fail("truncated " + file.string());
  return std::shared_ptr<const void>(buffer, buffer.get());
#endif
}

}  // namespace

Model load_packed(const std::filesystem::path& file) { return load_packed(file, {}); }

Model load_packed(const std::filesystem::path& file, const std::filesystem::path& record) {
  return detail::load_packed_at(file, record, static_cast<std::int64_t>(std::time(nullptr)));
}

Model detail::load_packed_at(const std::filesystem::path& file, const std::filesystem::path& record, std::int64_t now) {
  std::uint64_t size = 0;
  bool checked_before = false, settled = false;
  std::string identity;
  const std::shared_ptr<const void> storage = map_file(file, size, record, now, checked_before, identity, settled);
  const char* const base = static_cast<const char*>(storage.get());
  std::uint64_t at = 0;
  Hash hash;
  // The next n bytes of the file, hashed when asked (and when the file was not checked
  // whole before).
  const auto take = [&](std::uint64_t n, bool hashed) {
    if (n > size - at) fail("truncated " + file.string());
    const char* p = base + at;
    at += n;
    if (hashed && !checked_before) hash.add(p, n);
    return p;
  };
  const auto get = [&](void* p, std::size_t n, bool hashed) { std::memcpy(p, take(n, hashed), n); };
  if (std::memcmp(take(sizeof MAGIC, false), MAGIC, sizeof MAGIC) != 0) fail("not a segmenter file: " + file.string());
  std::uint32_t order = 0;
  get(&order, sizeof order, true);
  if (order != ORDER_MARK) fail("segmenter file of another byte order");
  Model m;
  std::uint64_t tag_bytes = 0;
  get(&tag_bytes, sizeof tag_bytes, true);
  const std::string_view tag_text(take(tag_bytes, true), tag_bytes);
  for (std::size_t i = 0; i < tag_text.size();) {
    const std::size_t eol = tag_text.find('\n', i);
    if (eol == std::string::npos) fail("corrupt tag table");
    m.tags.emplace_back(tag_text.substr(i, eol - i));
    i = eol + 1;
  }
  get(&m.unknown_cost, sizeof m.unknown_cost, true);
  for_each_array(m, [&](auto& v) {
    using T = typename std::remove_reference_t<decltype(v)>::value_type;
    std::uint64_t count = 0;
    get(&count, sizeof count, true);
    const char* pad = take((ALIGN - at % ALIGN) % ALIGN, true);
    for (const char* q = pad; q != base + at; ++q)
      if (*q != 0) fail("corrupt " + file.string());
    if (count > (size - at) / sizeof(T)) fail("truncated " + file.string());
    v = std::remove_reference_t<decltype(v)>::view(reinterpret_cast<const T*>(take(count * sizeof(T), true)), count);
  });
  std::uint64_t stored = 0;
  get(&stored, sizeof stored, false);
  if (at != size || (!checked_before && stored != hash.digest())) fail("corrupt " + file.string());
  m.storage = storage;
  if (checked_before) {
    m.derive();
    return m;
  }
  m.finish();
#ifndef _WIN32
  if (!identity.empty() && settled) remember(record, identity);
#endif
  return m;
}

}  // namespace deid::jieba
