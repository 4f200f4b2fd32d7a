// deid::segment on the jieba model (jieba.h). The model is loaded once per process, on
// the first call, and then shared read-only by every thread. It is looked for in:
//   1. $DEID_JIEBA_DIR, when set and not empty (and nowhere else then);
//   2. the folder "jieba" beside the running executable (/proc/self/exe), where the
//      build puts the packed model deid-jieba.bin, or ../share/deid/jieba from it, where
//      an installed copy keeps it (so an installed prefix can be moved);
//   3. Debian's python3-jieba folder /usr/lib/python3/dist-packages/jieba (raw files,
//      with OpenCC's /usr/share/opencc/TSCharacters.ocd2).
// The first of these that exists is used. A folder holding deid-jieba.bin is read from
// that file; any other folder must hold jieba's dict.txt and posseg/*.py (and may hold
// its own TSCharacters.ocd2). If the chosen data fails to load (missing, truncated,
// damaged), segment() returns nothing for the rest of the process and segmenter_problem()
// says where the data was looked for and why it failed: name detection refuses to run
// rather than find names some weaker way.
#include "core/segmenter.h"

#include <cstdlib>
#include <filesystem>

#include "base/error.h"
#include "base/folders.h"
#include "core/segmenter/jieba.h"

namespace deid {
namespace {

struct Loaded {
  std::unique_ptr<jieba::Model> model;
  std::string problem;  // why there is none
};

Loaded load_model() noexcept {
  std::filesystem::path where = "/usr/lib/python3/dist-packages/jieba";
  try {
    if (const char* dir = std::getenv("DEID_JIEBA_DIR"); dir && *dir) {
      where = dir;
    } else {
      std::error_code ec;
      const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
      if (!ec) {
        const auto dir = exe.parent_path();
        for (const auto& beside : {dir / "jieba", dir.parent_path() / "share" / "deid" / "jieba"})
          if (std::filesystem::is_directory(beside, ec)) {
            where = beside;
            break;
          }
      }
    }
    // Checked whole once per file: see packed.cpp.
    const std::filesystem::path base = cache_dir();
    return {jieba::load_dir(where, base.empty() ? base : base / "segmenter-checked"), {}};
  } catch (const std::exception& e) {
    return {nullptr, where.string() + ": " + e.what()};
  } catch (...) {
    return {nullptr, where.string()};
  }
}

const Loaded& loaded() {
  // A function-local static is initialised exactly once, even when several threads
  // arrive together; the others wait for the first to finish loading.
  static const Loaded once = load_model();
  return once;
}

const jieba::Model* model() { return loaded().model.get(); }

}  // namespace

namespace {
constexpr const char* SEGMENT_FAILED = "斷詞失敗，無法偵測這個檔案中的姓名";
}  // namespace

std::vector<TaggedWord> segment(std::u32string_view text) {
  try {
    const jieba::Model* m = model();
    if (!m) return {};
    std::vector<jieba::Token> tokens;
    tokens.reserve(text.size() / 2 + 1);
    jieba::tag_text(*m, jieba::fold(*m, text), tokens);
    std::vector<TaggedWord> words;
    words.reserve(tokens.size());
    std::size_t at = 0;
    for (const auto& t : tokens) {
      words.push_back(TaggedWord{at, at + t.len, m->tags[t.tag]});
      at += t.len;
    }
    if (at != text.size()) throw Error(SEGMENT_FAILED);
    return words;
  } catch (const Error&) {
    throw;
  } catch (...) {
    // A text left unsegmented would keep its names: the file fails instead.
    throw Error(SEGMENT_FAILED);
  }
}

DictionaryEntry dictionary_entry(std::u32string_view word) {
  try {
    const jieba::Model* m = model();
    if (!m) return {};
    const std::optional<jieba::Entry> e = jieba::lookup(*m, jieba::fold(*m, word));
    if (!e) return {};
    return {e->count, m->tags[e->tag]};
  } catch (...) {
    // A word read as unknown would change which names are found: the file fails instead.
    throw Error(SEGMENT_FAILED);
  }
}

bool segmenter_available() { return model() != nullptr; }

std::string segmenter_problem() { return loaded().problem; }

}  // namespace deid
