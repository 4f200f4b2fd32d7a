#include "base/temp_folder.h"

#include <random>
#include <string>
#include <utility>

#ifndef _WIN32
#include <stdlib.h>
#endif

#include "base/error.h"
#include "base/system_message.h"

namespace deid {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view prefix) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) throw Error("無法建立暫存資料夾：" + system_message(ec));
#ifdef _WIN32
  // The user's own temporary folder is private to the user already.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path p = base / (std::string(prefix) + "-" + std::to_string(rng()));
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw Error("無法建立暫存資料夾：" + base.string());
#else
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw Error("無法建立暫存資料夾 " + base.string() + "：" + system_message(errno));
  path_ = pattern;
#endif
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

}  // namespace deid
