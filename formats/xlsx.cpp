// Stand-in until the xlsx reader lands.
#include "formats/xlsx.h"

#include "engine/core/error.h"
#include "formats/handlers.h"

namespace deid {

std::u32string read_xlsx_text(const std::filesystem::path&) { throw Error("此版本尚不支援試算表（.xlsx）"); }

std::filesystem::path do_xlsx(const std::filesystem::path&, const std::string&, const Plan&) {
  throw Error("此版本尚不支援試算表（.xlsx），檔案未處理");
}

}  // namespace deid
