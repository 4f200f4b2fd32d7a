// Reading the files the user hands over, with messages a user can act on.
#pragma once
#include <filesystem>
#include <string>

namespace deid {

// Throws Error when `path` is not a regular file or a symbolic link to one: missing, a
// folder, or a pipe, device or socket (which would block a reader or never end). Looks
// at the path only; never opens it.
void require_regular_file(const std::filesystem::path& path);

// The whole content of a file; throws Error with a readable message when it cannot be
// read (missing, not a regular file, no permission, a read error). A pipe or device is
// refused before it is read, and opening one never waits for a writer.
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace deid
