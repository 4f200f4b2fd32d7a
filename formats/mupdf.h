// MuPDF for the rest of the program: one process-wide base context with locking
// functions, a clone of it for every thread that works in MuPDF, owning C++ types for
// every MuPDF resource, and the single place where MuPDF's setjmp errors become
// deid::Error. Used only by the PDF handler's own files; nothing here is thread-shared
// except the base context, which MuPDF itself guards with the installed locks.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace deid::mu {

// This thread's MuPDF context: a clone of the base context made on the thread's first
// call and dropped when the thread ends. Throws Error when MuPDF cannot be set up.
// Objects made with one thread's context are used and dropped on that thread only.
fz_context* ctx();

// Throws Error(`what` + MuPDF's message of the error just caught on `c`).
[[noreturn]] void raise_caught(fz_context* c, std::string_view what);

// Runs `body` under fz_try. `body` must make plain MuPDF calls only and hold no object
// with a destructor: MuPDF leaves it by longjmp. A MuPDF error becomes Error with the
// user-facing text `what` followed by MuPDF's own message.
template <class F>
void guard(fz_context* c, std::string_view what, F&& body) {
  bool failed = false;
  fz_try(c) { body(); }
  fz_catch(c) { failed = true; }
  if (failed) raise_caught(c, what);
}

// As guard, but a MuPDF error only makes it return false.
template <class F>
bool attempt(fz_context* c, F&& body) {
  bool failed = false;
  fz_try(c) { body(); }
  fz_catch(c) { failed = true; }
  return !failed;
}

// Owning pointers: each drops its object with the context it was made with.
template <class T, void (*Drop)(fz_context*, T*)>
struct Dropper {
  fz_context* c = nullptr;
  void operator()(T* p) const {
    if (p) Drop(c, p);
  }
};
template <class T, void (*Drop)(fz_context*, T*)>
using Own = std::unique_ptr<T, Dropper<T, Drop>>;

void drop_pdf_page(fz_context* c, pdf_page* p);
void drop_device(fz_context* c, fz_device* d);  // closes nothing: close before dropping

using Document = Own<fz_document, fz_drop_document>;
using PdfDocument = Own<pdf_document, pdf_drop_document>;
using Page = Own<fz_page, fz_drop_page>;
using PdfPage = Own<pdf_page, drop_pdf_page>;
using Pixmap = Own<fz_pixmap, fz_drop_pixmap>;
using Buffer = Own<fz_buffer, fz_drop_buffer>;
using TextPage = Own<fz_stext_page, fz_drop_stext_page>;
using Image = Own<fz_image, fz_drop_image>;
using Obj = Own<pdf_obj, pdf_drop_obj>;
using GraftMap = Own<pdf_graft_map, pdf_drop_graft_map>;
using Annot = Own<pdf_annot, pdf_drop_annot>;
using Device = Own<fz_device, drop_device>;

// Wraps a pointer that `make` returns (under guard) into its owning type.
template <class O, class F>
O make(fz_context* c, std::string_view what, F&& make_raw) {
  typename O::pointer p = nullptr;
  guard(c, what, [&] { p = make_raw(); });
  return O(p, {c});
}

// A file path as MuPDF takes it (UTF-8).
std::string path_arg(const std::filesystem::path& p);

}  // namespace deid::mu
