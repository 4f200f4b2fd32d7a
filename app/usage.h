// `deid --help` and `deid --version`.
#pragma once
#include <string>

namespace deid {

// The short usage text (Traditional Chinese) that `deid --help` prints.
std::string usage_text();
// "deid " + the version, as `deid --version` prints it.
std::string version_text();

}  // namespace deid
