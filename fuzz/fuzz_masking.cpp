// The whole masking engine on arbitrary text: detection, the plan, replacement in each
// style, literal targets, the scan report and file-name masking. The first byte picks
// the options; the rest is the text (invalid UTF-8 dropped, as text files are read).
#include <cstdint>
#include <string_view>

#include "core/options.h"
#include "core/plan.h"
#include "core/run.h"
#include "core/scan.h"
#include "base/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::u32string text = deid::from_utf8_lossy(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  deid::Run run;
  run.options.style = mode % 3 == 0 ? deid::MaskStyle::label : mode % 3 == 1 ? deid::MaskStyle::block : deid::MaskStyle::code;
  run.options.configured_terms_only = (mode & 4) != 0;
  if (mode & 8) run.options.categories.erase(deid::Category::name);
  if (mode & 16) run.options.categories.erase(deid::Category::phone);
  const deid::Terms config = {{U"王小明", U"甲"}, {U"名", U""}};
  const deid::Plan plan = deid::make_plan(text, config, run.options);
  for (std::size_t i = 1; i < plan.size(); ++i)
    if (plan[i - 1].term.size() < plan[i].term.size() || plan[i].term.empty()) __builtin_trap();
  (void)deid::replace_text(text, plan, run);
  (void)deid::literal_targets(text, plan, run.options);
  for (const deid::ScanItem& item : deid::scan_text(text))
    if (item.term.empty() || deid::strip(item.term).size() != item.term.size()) __builtin_trap();
  const std::u32string name = text.substr(0, std::min<std::size_t>(text.size(), 64)) + U".txt";
  (void)deid::masked_file_name(name, plan, run.options);
  return 0;
}
