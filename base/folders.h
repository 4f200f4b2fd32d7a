// The folders the program finds for itself: its own, its packaged resources and the
// user's desktop, and the environment it reads them from.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace deid {

// The user's desktop folder (on Windows the registry's, possibly redirected; else ~/Desktop).
std::filesystem::path desktop_dir();
// The running executable's own path; empty when the system cannot tell.
std::filesystem::path executable_path();
// The folder that holds the running executable (the working folder when unknown).
std::filesystem::path executable_dir();
// The packaged program's resource folder: <prefix>/share/deid beside <prefix>/bin of the
// running executable; nothing in a development build, which has no such folder.
std::optional<std::filesystem::path> packaged_resource_dir();
// The value of an environment variable, or "" when unset.
std::string env_or_empty(const char* name);

}  // namespace deid
