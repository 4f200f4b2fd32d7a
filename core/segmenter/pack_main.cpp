// deid_jieba_pack: turns jieba's raw data and OpenCC's character table into the packed
// model that the segmenter loads at run time. The build runs it once; it also dumps the
// folding table so that the scripts that make golden outputs fold text exactly as we do.
//   deid_jieba_pack JIEBA_DIR TSCharacters.ocd2 OUT_FILE
//   deid_jieba_pack --fold-table JIEBA_DIR TSCharacters.ocd2 OUT_TSV
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "core/segmenter/jieba.h"

namespace {

void put_utf8(std::ofstream& out, char32_t c) {
  char b[4];
  int n = 0;
  if (c < 0x80) {
    b[n++] = static_cast<char>(c);
  } else if (c < 0x800) {
    b[n++] = static_cast<char>(0xC0 | (c >> 6));
    b[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    b[n++] = static_cast<char>(0xE0 | (c >> 12));
    b[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b[n++] = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    b[n++] = static_cast<char>(0xF0 | (c >> 18));
    b[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    b[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b[n++] = static_cast<char>(0x80 | (c & 0x3F));
  }
  out.write(b, n);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const bool fold_table = argc == 5 && std::string(argv[1]) == "--fold-table";
    if (argc != 4 && !fold_table) {
      std::fprintf(stderr, "usage: %s [--fold-table] JIEBA_DIR TSCharacters.ocd2 OUT\n", argv[0]);
      return 2;
    }
    char** a = argv + (fold_table ? 2 : 1);
    const deid::jieba::Model m = deid::jieba::load_raw(a[0], a[1]);
    if (fold_table) {
      std::ofstream out(a[2], std::ios::binary | std::ios::trunc);
      for (std::size_t i = 0; i < m.fold_from.size(); ++i) {
        put_utf8(out, m.fold_from[i]);
        out.put('\t');
        put_utf8(out, m.fold_to[i]);
        out.put('\n');
      }
      if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + a[2]);
    } else {
      deid::jieba::save_packed(m, a[2]);
      deid::jieba::load_packed(a[2]);  // read back once: a file that does not load fails the build
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "deid_jieba_pack: %s\n", e.what());
    return 1;
  }
}
