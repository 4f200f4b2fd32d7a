/*
 * Finds the Tesseract module by trying a fixed list of places in order, opens the first one that
 * exists with the platform loader, and resolves its four C entry points. The result is cached in
 * function statics under a mutex, and the loaded flag is set only after a module yields all four
 * entry points.
 */
#include "ocr/engine_module.h"

#include <mutex>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "base/error.h"
#include "base/folders.h"
#include "base/paths.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const char* const MODULE_NAME = "deid_tesseract.dll";
#else
const char* const MODULE_NAME = "libdeid_tesseract.so";
#endif

// Order decides which copy wins: beside the executable first, then the installed ../lib/deid, then
// the build's own path when one is defined.
std::vector<fs::path> module_places() {
  const fs::path dir = executable_dir();
  std::vector<fs::path> places{dir / MODULE_NAME, dir.parent_path() / "lib" / "deid" / MODULE_NAME};
#ifdef DEID_TESSERACT_MODULE
  places.emplace_back(DEID_TESSERACT_MODULE);  // a development build, run from its own tree
#endif
  return places;
}

// The module at `path` with its entry points; false when it is not there or lacks one.
bool load(const fs::path& path, TesseractModule& out) {
  std::error_code ec;
  // The error_code form makes a missing or unreadable path simply return false instead of
  // throwing.
  if (!fs::is_regular_file(path, ec)) return false;
#ifdef _WIN32
  HMODULE h = LoadLibraryW(path.c_str());
  if (h == nullptr) return false;
  const auto sym = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(h, name)); };
#else
  // RTLD_NOW resolves every symbol at load time, so a module with unmet dependencies fails here
  // rather than at its first call; RTLD_LOCAL keeps its symbols out of the global namespace.
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) return false;
  const auto sym = [&](const char* name) { return ::dlsym(h, name); };
#endif
  out.start = reinterpret_cast<deid_tess_start_fn>(sym("deid_tess_start"));
  out.end = reinterpret_cast<deid_tess_end_fn>(sym("deid_tess_end"));
  out.recognize = reinterpret_cast<deid_tess_recognize_fn>(sym("deid_tess_recognize"));
  out.free = reinterpret_cast<deid_tess_free_fn>(sym("deid_tess_free"));
  return out.start && out.end && out.recognize && out.free;  // the module stays loaded either way
}

}  // namespace

const TesseractModule& tesseract_module() {
  static std::mutex mutex;
  static TesseractModule module{};
  static bool loaded = false;
  // The lock covers the whole search, so threads that call at once wait and then read the same
  // cached module.
  std::lock_guard lock(mutex);
  if (loaded) return module;
  for (const fs::path& place : module_places())
    if (load(place, module)) {
      loaded = true;
      return module;
    }
  throw Error(std::string("找不到文字辨識元件（") + MODULE_NAME + "），無法辨識圖片中的文字；請重新安裝本程式");
}

}  // namespace deid
