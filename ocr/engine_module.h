// The Tesseract engine lives in a module of its own (libdeid_tesseract.so), loaded the
// first time a picture is recognised. Tesseract brings OpenMP, which reads its thread
// limit once, when it is loaded: loading it only then lets the program set the limit
// first without starting itself again, and spares a run without pictures the cost of
// loading Tesseract and the forty libraries behind it.
//
// The module's entry points are plain C functions; no exception and no C++ object
// crosses the boundary. This header is shared by the module and its loader.
#pragma once

struct Pix;

extern "C" {
// A new engine for (data folder, languages); null when it cannot start (data missing).
// An empty data folder means Tesseract's own default.
typedef void* (*deid_tess_start_fn)(const char* datapath, const char* lang);
// Ends an engine made by deid_tess_start.
typedef void (*deid_tess_end_fn)(void* engine);
// One recognition of `pix` in page segmentation mode `psm`, of the rectangle `rect` (left,
// top, width, height; null: the whole image): 0 and the UTF-8 text (and, when `words`,
// Tesseract's TSV rows, in the whole image's pixels) in strings the caller frees with
// deid_tess_free; non-zero when the engine failed.
typedef int (*deid_tess_recognize_fn)(void* engine, Pix* pix, int psm, const int* rect, int words, char** text,
                                      char** tsv);
typedef void (*deid_tess_free_fn)(char* text);
}

namespace deid {

// The module's entry points.
struct TesseractModule {
  deid_tess_start_fn start;
  deid_tess_end_fn end;
  deid_tess_recognize_fn recognize;
  deid_tess_free_fn free;
};

// The loaded module, loaded on the first call (several threads may call at once; one
// loads, the others wait). Looked for beside the executable, in ../lib/deid from it (an
// installed program), then where the build put it. Throws Error when it cannot be
// loaded; later calls try again.
const TesseractModule& tesseract_module();

}  // namespace deid
