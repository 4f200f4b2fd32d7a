// Test helper for errors: the message a call fails with, as the user would see it.
#pragma once
#include <exception>
#include <functional>
#include <string>

#include "base/error.h"

namespace testfiles {

// The message of the deid::Error that `f` throws; another exception is marked as such,
// and a call that throws nothing gives "(no error)".
inline std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const deid::Error& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("not a deid::Error: ") + e.what();
  }
  return "(no error)";
}

}  // namespace testfiles
