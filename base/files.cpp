#include "base/files.h"

#include <fstream>

#include "base/error.h"

namespace deid {

namespace fs = std::filesystem;

std::string read_file_bytes(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw Error("找不到檔案");
  if (fs::is_directory(path, ec)) throw Error("這是資料夾，不是檔案");
  std::ifstream f(path, std::ios::binary);
  if (!f) throw Error("無法讀取檔案（權限不足？）");
  // Read in one piece of the file's size (no growing copies); a file that is longer
  // than it said (still being written) is read to its end. Running out of memory is not
  // a read error: std::bad_alloc goes to the caller, which says the file is too large.
  std::string bytes;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(f.gcount()));
  }
  if (!f.bad() && !f.eof()) {
    char more[1 << 16];
    while (f.read(more, sizeof more) || f.gcount() > 0) bytes.append(more, static_cast<std::size_t>(f.gcount()));
  }
  if (f.bad()) throw Error("讀取檔案時發生錯誤");
  return bytes;
}

}  // namespace deid
