// The read-back of a plain-text output, and the way to the readers of the other formats
// (verify_documents.cpp): a plain-text run needs none of their libraries.
#include "formats/verify.h"

#include "base/error.h"
#include "base/text.h"
#include "core/survivors.h"
#include "formats/format_table.h"

namespace deid {

namespace detail {

const std::string NOT_WRITTEN = "，沒有寫出輸出檔";

void reopen_failed(const std::string& why) {
  throw Error("輸出檢查未通過：寫出的檔案無法重新開啟（" + why + "）" + NOT_WRITTEN);
}

void check_survivors(const SurvivorSearch& search, std::u32string_view text, const std::string& where,
                     TextSource source) {
  if (const std::optional<std::u32string> category = search.find(text, source))
    throw Error("輸出檢查未通過：" + where + (static_cast<unsigned char>(where.back()) < 0x80 ? " 中" : "中") +
                "仍有未遮蔽的" + to_utf8(*category) + NOT_WRITTEN);
}

}  // namespace detail

void verify_output(const std::filesystem::path& tmp, std::string_view extension, const std::filesystem::path& src,
                   const SurvivorSearch& search) {
  if (extension == ".docx" || extension == ".xlsx" || extension == ".pptx" || extension == ".pdf" ||
      extension == ".png" || extension == ".jpg" || extension == ".jpeg")
    return detail::verify_document_output(tmp, extension, src, search);
  std::u32string text;
  try {
    text = read_text_file(tmp);
  } catch (const Error& e) {
    detail::reopen_failed(e.what());
  }
  detail::check_survivors(search, text, "文字內容");
}

}  // namespace deid
