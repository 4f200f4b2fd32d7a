// Reading the files the user hands over, with messages a user can act on.
#pragma once
#include <filesystem>
#include <string>

namespace deid {

// The whole content of a file; throws Error with a readable message when it cannot be
// read (missing, a folder, no permission, a read error).
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace deid
