#include "base/files.h"

#include <fstream>
#include <iterator>

#include "base/error.h"

namespace deid {

namespace fs = std::filesystem;

std::string read_file_bytes(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw Error("找不到檔案");
  if (fs::is_directory(path, ec)) throw Error("這是資料夾，不是檔案");
  std::ifstream f(path, std::ios::binary);
  if (!f) throw Error("無法讀取檔案（權限不足？）");
  std::string bytes;
  try {
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    throw Error("讀取檔案時發生錯誤");  // the library's read error would be jargon to the user
  }
  if (f.bad()) throw Error("讀取檔案時發生錯誤");
  return bytes;
}

}  // namespace deid
