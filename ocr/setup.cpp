/*
 * Finds the folder of Tesseract's trained data by trying candidate places in a fixed order, and
 * caps OpenMP's threads through the environment. setup_tesseract collects this process's inputs
 * (DEID_TESSDATA, the packaged resource folder, the executable's folder) and hands them to
 * tessdata_folder. limit_recognition_threads keeps any non-empty value already set.
 */
#include "ocr/setup.h"

#include <cstdlib>

#include "base/folders.h"

namespace deid {

namespace fs = std::filesystem;

std::optional<fs::path> tessdata_folder(const TessdataPlaces& places) {
  std::error_code ec;
  const auto folder = [&](const fs::path& p) -> std::optional<fs::path> {
    if (fs::is_directory(p, ec)) return p;
    return std::nullopt;
  };
  // A set DEID_TESSDATA ends the search: when it names no folder, the result is nothing, never a
  // later rule.
  if (!places.deid_tessdata.empty()) return folder(fs::path(places.deid_tessdata));
  if (places.resource_dir)
    if (auto f = folder(*places.resource_dir / "tesseract" / "tessdata")) return f;
  if (auto f = folder(places.program_dir / "tessdata")) return f;
  return folder(places.program_dir.parent_path() / "tessdata");
}

std::string setup_tesseract() {
  const std::optional<fs::path> folder =
      tessdata_folder({env_or_empty("DEID_TESSDATA"), packaged_resource_dir(), executable_dir()});
  return folder ? folder->string() : std::string();
}

void limit_recognition_threads() {
  const char* limit = std::getenv("OMP_THREAD_LIMIT");
  if (limit != nullptr && *limit != '\0') return;
#ifdef _WIN32
  _putenv_s("OMP_THREAD_LIMIT", "1");
#else
  setenv("OMP_THREAD_LIMIT", "1", 1);
#endif
}

}  // namespace deid
