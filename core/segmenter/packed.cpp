// The packed model file (deid-jieba.bin): the arrays of jieba::Model written as they lie
// in memory, so that loading is a handful of reads instead of parsing jieba's files.
// It is made by the build on the machine that uses it, hence native byte order, checked
// by a marker rather than converted; a checksum catches damage, Model::finish the rest.
//
// Layout: "DEIDJB01"; then, all covered by the checksum, the byte-order marker
// (uint32 0x01020304), the tag names as one '\n'-terminated list (uint64 byte count,
// bytes), unknown_cost (double) and each stored array in for_each_array's order (uint64
// element count, elements); last the checksum (uint64).
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "core/segmenter/data_file.h"
#include "core/segmenter/jieba.h"

namespace deid::jieba {
namespace {

using detail::fail;

constexpr char MAGIC[8] = {'D', 'E', 'I', 'D', 'J', 'B', '0', '1'};
constexpr std::uint32_t ORDER_MARK = 0x01020304;

// FNV-1a over 8-byte words with an extra shift, then byte by byte over the tail.
struct Hash {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  void add(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      h = (h ^ w) * 0x100000001b3ULL;
      h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ULL;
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
    const auto put = [&](const void* p, std::size_t n) {
      out.write(static_cast<const char*>(p), static_cast<std::streamsize>(n));
      hash.add(p, n);
    };
    out.write(MAGIC, sizeof MAGIC);
    put(&ORDER_MARK, sizeof ORDER_MARK);
    const std::string tag_text = joined_tags(m);
    const std::uint64_t tag_bytes = tag_text.size();
    put(&tag_bytes, sizeof tag_bytes);
    put(tag_text.data(), tag_text.size());
    put(&m.unknown_cost, sizeof m.unknown_cost);
    for_each_array(m, [&](const auto& v) {
      const std::uint64_t count = v.size();
      put(&count, sizeof count);
      put(v.data(), v.size() * sizeof(v[0]));
    });
    out.write(reinterpret_cast<const char*>(&hash.h), sizeof hash.h);
    if (!out.flush()) fail("cannot write " + tmp.string());
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  if (ec) fail("cannot write " + file.string());
}

Model load_packed(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) fail("cannot open " + file.string());
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(file, ec);
  if (ec) fail("cannot read " + file.string());
  std::uint64_t left = size;
  Hash hash;
  const auto get = [&](void* p, std::size_t n, bool hashed) {
    if (n > left || !in.read(static_cast<char*>(p), static_cast<std::streamsize>(n))) fail("truncated " + file.string());
    left -= n;
    if (hashed) hash.add(p, n);
  };
  char magic[sizeof MAGIC];
  get(magic, sizeof magic, false);
  if (std::memcmp(magic, MAGIC, sizeof MAGIC) != 0) fail("not a segmenter file: " + file.string());
  std::uint32_t order = 0;
  get(&order, sizeof order, true);
  if (order != ORDER_MARK) fail("segmenter file of another byte order");
  Model m;
  std::uint64_t tag_bytes = 0;
  get(&tag_bytes, sizeof tag_bytes, true);
  if (tag_bytes > left) fail("truncated " + file.string());
  std::string tag_text(tag_bytes, '\0');
  get(tag_text.data(), tag_text.size(), true);
  for (std::size_t at = 0; at < tag_text.size();) {
    const std::size_t eol = tag_text.find('\n', at);
    if (eol == std::string::npos) fail("corrupt tag table");
    m.tags.push_back(tag_text.substr(at, eol - at));
    at = eol + 1;
  }
  get(&m.unknown_cost, sizeof m.unknown_cost, true);
  for_each_array(m, [&](auto& v) {
    std::uint64_t count = 0;
    get(&count, sizeof count, true);
    if (count > left / sizeof(v[0])) fail("truncated " + file.string());
    v.resize(count);
    get(v.data(), count * sizeof(v[0]), true);
  });
  std::uint64_t stored = 0;
  get(&stored, sizeof stored, false);
  if (left != 0 || stored != hash.h) fail("corrupt " + file.string());
  m.finish();
  return m;
}

}  // namespace deid::jieba
