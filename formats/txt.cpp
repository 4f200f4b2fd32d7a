// Plain-text files (.txt, .md, .csv): the whole file is one text; a .csv is not parsed.
// The text is read in the encoding the file is in and the masked copy written in the
// same one, byte-order mark and line ends (LF, CR LF, CR) as they were.
#include "base/encoding.h"
#include "base/files.h"
#include "core/plan.h"
#include "formats/format_table.h"
#include "formats/output.h"

namespace deid {

namespace {
DecodedText read_decoded(const std::filesystem::path& src) { return decode_text(read_file_bytes(src)); }
}  // namespace

std::u32string read_text_file(const std::filesystem::path& src) { return read_decoded(src).text; }

std::string detail::text_file_bytes(std::u32string masked, const TextForm& form) {
  if (form.encoding == Encoding::BIG5)
    for (char32_t& c : masked) {
      if (c == U'［') c = U'【';
      else if (c == U'］') c = U'】';
    }
  return encode_text(masked, form);
}

std::filesystem::path mask_text_file(const std::filesystem::path& src, const std::string& outbase, const Terms& terms,
                                     Run& run) {
  DecodedText decoded = read_decoded(src);
  const Plan plan = make_plan(decoded.text, terms, run.options);
  // The text is not needed once it is masked: the masker takes it over.
  const std::string bytes = detail::text_file_bytes(Masker(plan, run).mask(std::move(decoded.text)), decoded.form);
  return save_masked(src, outbase, plan, run, bytes);
}

}  // namespace deid
