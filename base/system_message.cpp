/*
 * Turns system error codes and caught exceptions into user-facing messages. system_message looks a
 * code up in a fixed table of portable conditions and otherwise falls back to the raw number.
 * user_message chooses the text by the exception's dynamic type and uses system_message for
 * filesystem and system errors.
 */
#include "base/system_message.h"

#include <filesystem>
#include <new>

#include "base/error.h"
#include "base/paths.h"

namespace deid {

namespace {

struct Reason {
  std::errc code;
  const char* text;
};

// The reasons a user meets when files, folders or helper programs fail.
constexpr Reason REASONS[] = {
    {std::errc::no_such_file_or_directory, "找不到檔案或資料夾"},
    {std::errc::permission_denied, "沒有權限"},
    {std::errc::operation_not_permitted, "不允許這項操作（沒有權限）"},
    {std::errc::not_a_directory, "路徑中有一段不是資料夾"},
    {std::errc::is_a_directory, "這是資料夾，不是檔案"},
    {std::errc::no_space_on_device, "磁碟空間不足"},
    {std::errc::read_only_file_system, "磁碟是唯讀的"},
    {std::errc::file_exists, "已有同名的檔案或資料夾"},
    {std::errc::filename_too_long, "檔名或路徑太長"},
    {std::errc::too_many_symbolic_link_levels, "捷徑（符號連結）層數太多或互相指向"},
    {std::errc::too_many_files_open, "同時開啟的檔案太多"},
    {std::errc::too_many_files_open_in_system, "系統同時開啟的檔案太多"},
    {std::errc::io_error, "讀寫磁碟時發生錯誤（磁碟可能損壞或已拔除）"},
    {std::errc::device_or_resource_busy, "檔案或裝置正被其他程式使用"},
    {std::errc::text_file_busy, "檔案正被其他程式使用"},
    {std::errc::directory_not_empty, "資料夾不是空的"},
    {std::errc::cross_device_link, "無法在不同磁碟之間搬移"},
    {std::errc::file_too_large, "檔案太大"},
    {std::errc::not_enough_memory, "記憶體不足"},
    {std::errc::no_such_device, "找不到裝置（磁碟可能已拔除）"},
    {std::errc::no_such_device_or_address, "找不到裝置（磁碟可能已拔除）"},
    {std::errc::resource_unavailable_try_again, "系統資源暫時不足，請稍後再試"},
    {std::errc::broken_pipe, "與輔助程式的連線中斷"},
    {std::errc::invalid_argument, "無效的檔名或參數"},
    {std::errc::argument_list_too_long, "參數太長"},
    {std::errc::executable_format_error, "不是可以執行的程式"},
    {std::errc::timed_out, "等候逾時"},
    {std::errc::interrupted, "操作被中斷"},
};

}  // namespace

std::string system_message(const std::error_code& ec) {
  for (const Reason& r : REASONS)
    if (ec == r.code) return r.text;
  return "系統錯誤（代碼 " + std::to_string(ec.value()) + "）";
}

std::string system_message(int errno_value) { return system_message(std::error_code(errno_value, std::generic_category())); }

std::string user_message(const std::exception& e) {
  // The order matters. Error comes first because its text is already complete, and
  // filesystem_error comes before system_error, of which it is a kind, so its path is kept.
  if (dynamic_cast<const Error*>(&e) != nullptr) return e.what();
  if (const auto* f = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    std::string out = system_message(f->code());
    if (!f->path1().empty()) out += "：" + path_utf8(f->path1());
    return out;
  }
  if (const auto* s = dynamic_cast<const std::system_error*>(&e)) return system_message(s->code());
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) return "記憶體不足，無法處理";
  const std::string what = e.what();
  // An exception with an empty what() still gets the generic unexpected-error text.
  return what.empty() ? "未預期的錯誤" : "未預期的錯誤：" + what;
}

}  // namespace deid
