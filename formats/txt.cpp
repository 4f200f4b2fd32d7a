// Plain-text files (.txt, .md, .csv): the whole file is one text; a .csv is not parsed.
#include "base/files.h"
#include "base/text.h"
#include "core/plan.h"
#include "formats/format_table.h"
#include "formats/output.h"

namespace deid {

std::u32string read_text_file(const std::filesystem::path& src) {
  return normalize_newlines(from_utf8_lossy(read_file_bytes(src)));
}

std::filesystem::path mask_text_file(const std::filesystem::path& src, const std::string& outbase, const Terms& terms,
                                     Run& run) {
  const std::u32string text = read_text_file(src);
  const Plan plan = make_plan(text, terms, run.options);
  return save_masked(src, outbase, plan, run, to_utf8_platform_lines(replace_text(text, plan, run)));
}

}  // namespace deid
