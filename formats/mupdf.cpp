// The MuPDF base context and the per-thread clones. MuPDF may be used from several
// threads only when its locking functions are installed and every thread works with its
// own clone of one base context; the base lives for the whole process (never dropped, so
// no clone can outlive it) and is made on first use.
#include "formats/mupdf.h"

#include <filesystem>
#include <mutex>

#include "base/error.h"
#include "base/paths.h"

namespace deid::mu {

namespace {

// Recursive: MuPDF takes its allocation lock again on the same thread when a store lookup
// compares keys that make it load a cross-reference section (seen on a damaged file with an
// update section), and a plain mutex would wait for itself for ever.
std::recursive_mutex mupdf_locks[FZ_LOCK_MAX];

void lock_fn(void*, int lock) { mupdf_locks[lock].lock(); }
void unlock_fn(void*, int lock) { mupdf_locks[lock].unlock(); }

// MuPDF prints its warnings and errors to standard error by default; the handler turns
// caught errors into messages, so the console stays quiet.
void quiet(void*, const char*) {}

fz_context* base_context() {
  static fz_context* base = [] {
    static fz_locks_context locks{nullptr, lock_fn, unlock_fn};
    fz_context* c = fz_new_context(nullptr, &locks, FZ_STORE_DEFAULT);
    if (!c) return c;
    fz_set_warning_callback(c, quiet, nullptr);
    fz_set_error_callback(c, quiet, nullptr);
    bool failed = false;
    fz_try(c) { fz_register_document_handlers(c); }
    fz_catch(c) { failed = true; }
    if (failed) {
      fz_drop_context(c);
      return static_cast<fz_context*>(nullptr);
    }
    return c;
  }();
  return base;
}

struct ThreadContext {
  fz_context* c = nullptr;
  ~ThreadContext() {
    if (c) fz_drop_context(c);
  }
};

}  // namespace

fz_context* ctx() {
  thread_local ThreadContext mine;
  if (!mine.c) {
    fz_context* base = base_context();
    if (base) mine.c = fz_clone_context(base);
    if (!mine.c) throw Error("無法啟動 PDF 程式庫（記憶體不足？）");
  }
  return mine.c;
}

void raise_caught(fz_context* c, std::string_view what) {
  std::string msg(what);
  const char* detail = fz_caught_message(c);
  if (detail && *detail) msg += std::string("（") + detail + "）";
  throw Error(msg);
}

void drop_pdf_page(fz_context* c, pdf_page* p) { fz_drop_page(c, &p->super); }
void drop_device(fz_context* c, fz_device* d) { fz_drop_device(c, d); }

std::string path_arg(const std::filesystem::path& p) { return path_utf8(p); }

}  // namespace deid::mu
