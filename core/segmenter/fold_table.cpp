// Traditional-to-Simplified folding: the table is read once from OpenCC's marisa file
// (OpenCC's own reader, since the format is OpenCC's) and kept as two sorted arrays,
// so that folding at run time is a binary search and needs no OpenCC.
#include "core/segmenter/fold_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <MarisaDict.hpp>
#include <Lexicon.hpp>

#include "core/segmenter/data_file.h"

namespace deid::jieba {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void detail::load_fold_table(const std::filesystem::path& ocd2, Model& m) {
  File f(std::fopen(ocd2.string().c_str(), "rb"));
  if (!f) fail("cannot open " + ocd2.string());
  // OpenCC checks this header too, but leaks a little when it does not match.
  static constexpr char OPENCC_HEADER[] = "OPENCC_MARISA_0.2.5";
  char header[sizeof OPENCC_HEADER - 1];
  if (std::fread(header, 1, sizeof header, f.get()) != sizeof header ||
      std::memcmp(header, OPENCC_HEADER, sizeof header) != 0 || std::fseek(f.get(), 0, SEEK_SET) != 0)
    fail("not an OpenCC dictionary: " + ocd2.string());
  std::vector<std::pair<char32_t, char32_t>> pairs;
  try {
    const auto dict = opencc::MarisaDict::NewFromFile(f.get());
    const auto lexicon = dict->GetLexicon();
    for (const auto& entry : *lexicon) {
      // Only one character to one character, so that folding keeps every position.
      const std::u32string from = decode_utf8(entry->Key());
      const std::u32string to = decode_utf8(entry->GetDefault());
      if (from.size() == 1 && to.size() == 1 && from != to) pairs.emplace_back(from[0], to[0]);
    }
  } catch (const std::runtime_error&) {
    throw;
  } catch (...) {
    fail("cannot read " + ocd2.string());
  }
  if (pairs.empty()) fail("empty character table " + ocd2.string());
  std::sort(pairs.begin(), pairs.end());
  for (auto [a, b] : pairs) {
    if (!m.fold_from.empty() && m.fold_from.back() == a) continue;
    m.fold_from.push_back(a);
    m.fold_to.push_back(b);
  }
}

std::u32string fold(const Model& m, std::u32string_view text) {
  std::u32string out(text);
  if (m.fold_from.empty()) return out;
  const char32_t lowest = m.fold_from.front();
  for (char32_t& c : out) {
    if (c < lowest) continue;
    const auto it = std::lower_bound(m.fold_from.begin(), m.fold_from.end(), c);
    if (it != m.fold_from.end() && *it == c) c = m.fold_to[it - m.fold_from.begin()];
  }
  return out;
}

}  // namespace deid::jieba
