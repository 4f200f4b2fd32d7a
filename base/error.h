// The one error type of the engine: its message is the text shown to the user.
#pragma once
#include <stdexcept>
#include <string>

namespace deid {

// An error whose what() is a complete, user-facing message (UTF-8).
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace deid
