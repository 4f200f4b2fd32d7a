#include "ocr/setup.h"

#include <tesseract/baseapi.h>

#include <cstdlib>
#include <mutex>

#include "base/folders.h"

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#include <unistd.h>
#elif !defined(_WIN32)
#include <unistd.h>
#endif

namespace deid {

namespace fs = std::filesystem;

std::optional<fs::path> tessdata_folder(const TessdataPlaces& places) {
  std::error_code ec;
  const auto folder = [&](const fs::path& p) -> std::optional<fs::path> {
    if (fs::is_directory(p, ec)) return p;
    return std::nullopt;
  };
  if (!places.deid_tessdata.empty()) return folder(fs::path(places.deid_tessdata));
  if (places.resource_dir)
    if (auto f = folder(*places.resource_dir / "tesseract" / "tessdata")) return f;
  if (auto f = folder(places.program_dir / "tessdata")) return f;
  return folder(places.program_dir.parent_path() / "tessdata");
}

std::string setup_tesseract() {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  static bool quieted = false;
  if (!quieted) {
    // tprintf writes to the global "debug_file"; set once, before any engine runs.
    tesseract::TessBaseAPI api;
#ifdef _WIN32
    api.SetVariable("debug_file", "nul");
#else
    api.SetVariable("debug_file", "/dev/null");
#endif
    quieted = true;
  }
  const std::optional<fs::path> folder =
      tessdata_folder({env_or_empty("DEID_TESSDATA"), packaged_resource_dir(), executable_dir()});
  if (!folder) return {};
  const std::string value = folder->string();
  if (env_or_empty("TESSDATA_PREFIX") != value) {
#ifdef _WIN32
    _putenv_s("TESSDATA_PREFIX", value.c_str());
#else
    setenv("TESSDATA_PREFIX", value.c_str(), 1);
#endif
  }
  return value;
}

void run_single_threaded(char** argv) {
#ifdef _WIN32
  (void)argv;
#else
  const char* limit = std::getenv("OMP_THREAD_LIMIT");
  if (limit != nullptr && *limit != '\0') return;
  if (argv == nullptr || argv[0] == nullptr) return;
  setenv("OMP_THREAD_LIMIT", "1", 1);
#if defined(__APPLE__)
  char buf[4096];
  uint32_t size = sizeof buf;
  if (_NSGetExecutablePath(buf, &size) != 0) return;
  ::execv(buf, argv);
#else
  ::execv("/proc/self/exe", argv);
#endif
  // exec failed: go on in this process; recognition is slower but works.
#endif
}

}  // namespace deid
