// Plain-text files (.txt, .md, .csv): the whole file is one text; a .csv is not parsed.
#include "engine/core/files.h"
#include "engine/core/plan.h"
#include "engine/core/text.h"
#include "formats/handlers.h"
#include "formats/output.h"

namespace deid {

std::u32string read_text_file(const std::filesystem::path& src) {
  return normalize_newlines(from_utf8_lossy(read_file_bytes(src)));
}

std::filesystem::path do_txt(const std::filesystem::path& src, const std::string& outbase, const Plan& config) {
  const std::u32string text = read_text_file(src);
  const Plan pairs = all_pairs(text, config);
  const std::string name = to_utf8(deid_filename(from_utf8_lossy(outbase), pairs));
  return write_output(src, name, to_utf8_platform_lines(replace_text(text, pairs)));
}

}  // namespace deid
