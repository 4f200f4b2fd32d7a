// The operating system's reasons in the user's language. The library's own texts
// ("No such file or directory", std::error_code::message()) are English and never reach
// a message a user reads: every such reason passes through here.
#pragma once
#include <exception>
#include <string>
#include <system_error>

namespace deid {

// The reason behind `ec` in plain Traditional Chinese: the common file and process
// errors by name, any other as "系統錯誤（代碼 N）".
std::string system_message(const std::error_code& ec);
// The same for an errno value.
std::string system_message(int errno_value);

// What the user reads for a caught exception: an Error's own message; for a file system
// error its reason and the path it names; "記憶體不足" for a failed allocation; anything
// else as "未預期的錯誤" with its text. Never a type name.
std::string user_message(const std::exception& e);

}  // namespace deid
