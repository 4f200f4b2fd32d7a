// The Tesseract engine behind the C entry points of engine_module.h, built as the
// module libdeid_tesseract.so. Nothing here throws out: every failure is a return value.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <new>

#include "ocr/engine_module.h"

namespace {

// tprintf writes to the global "debug_file": silenced once, when the module is loaded
// (before any engine exists, since the variable is shared by all of them).
struct Quiet {
  Quiet() {
    try {
      tesseract::TessBaseAPI api;
#ifdef _WIN32
      api.SetVariable("debug_file", "nul");
#else
      api.SetVariable("debug_file", "/dev/null");
#endif
    } catch (...) {
    }
  }
} quiet;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* deid_tess_start(const char* datapath, const char* lang) {
  try {
    auto* api = new tesseract::TessBaseAPI;
    if (api->Init(datapath != nullptr && *datapath != '\0' ? datapath : nullptr, lang, tesseract::OEM_DEFAULT) != 0) {
      delete api;
      return nullptr;
    }
    return api;
  } catch (...) {
    return nullptr;
  }
}

__attribute__((visibility("default"))) void deid_tess_end(void* engine) {
  auto* api = static_cast<tesseract::TessBaseAPI*>(engine);
  if (api == nullptr) return;
  try {
    api->End();
  } catch (...) {
  }
  delete api;
}

__attribute__((visibility("default"))) int deid_tess_recognize(void* engine, Pix* pix, int psm, const int* rect,
                                                               int words, char** text, char** tsv) {
  auto* api = static_cast<tesseract::TessBaseAPI*>(engine);
  *text = nullptr;
  *tsv = nullptr;
  int failed = 1;
  try {
    api->SetPageSegMode(static_cast<tesseract::PageSegMode>(psm));
    api->SetImage(pix);
    if (rect != nullptr) api->SetRectangle(rect[0], rect[1], rect[2], rect[3]);
    if (api->Recognize(nullptr) == 0) {
      *text = api->GetUTF8Text();
      if (words) *tsv = api->GetTSVText(0);
      failed = *text == nullptr || (words && *tsv == nullptr) ? 1 : 0;
    }
  } catch (...) {
    failed = 1;
  }
  try {
    api->Clear();  // drops the image and the results; the engine stays loaded
  } catch (...) {
  }
  if (failed) {
    delete[] *text;
    delete[] *tsv;
    *text = *tsv = nullptr;
  }
  return failed;
}

__attribute__((visibility("default"))) void deid_tess_free(char* text) { delete[] text; }

}  // extern "C"
