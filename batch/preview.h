// What a run would make of one file, shown before anything is masked. The preview takes
// the same road as the run: the file's format row, the plan made from the document's
// whole text with the user's terms and the run's options, and the same masker; so what
// it shows is what the run writes. It never writes an output: a text is masked in
// memory, and a picture or PDF is masked by its own handler into a private temporary
// folder that is removed before the preview returns.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/options.h"
#include "core/plan.h"
#include "core/plan_types.h"

namespace deid {

struct FilePreview {
  // Text formats: the document's text and the same text masked, with its pieces.
  std::u32string original;
  MarkedText masked;
  // Pictures and PDF: the masked pages as PNG files' bytes (the first few pages only),
  // and the number of pages the masked copy has; empty for text formats.
  std::vector<std::string> pages;
  bool pictures = false;
};

// The most pages of a PDF that a preview shows.
inline constexpr int PREVIEW_PAGES = 3;

// The preview of the file at `path` masked with `terms` and `options`. Throws Error with
// the user's message when the file cannot be read or masked (as the run would fail it),
// and for an extension no format claims. Never writes beside `path` nor into any output
// folder.
FilePreview preview_file(const std::filesystem::path& path, const Terms& terms, const Options& options);

}  // namespace deid
