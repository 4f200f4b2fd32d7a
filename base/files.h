// Reading the files the user hands over, with messages a user can act on.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace deid {

// Throws Error when `path` is not a regular file or a symbolic link to one: missing, a
// folder, or a pipe, device or socket (which would block a reader or never end). Looks
// at the path only; never opens it.
void require_regular_file(const std::filesystem::path& path);

// The whole content of a file; throws Error with a readable message when it cannot be
// read (missing, not a regular file, no permission, a read error). A pipe or device is
// refused before it is read, and opening one never waits for a writer.
std::string read_file_bytes(const std::filesystem::path& path);

// Creates `folder` with its parents, the folder itself readable by its owner alone
// (0700; one that exists is narrowed to that). For the configuration folder, which
// holds the real names of the terms list and the traces of the error log. Throws Error.
void make_private_folder(const std::filesystem::path& folder);

// Writes `bytes` to `path` (appended when `append`, else the file is replaced), the file
// created readable and writable by its owner alone (0600; one that exists is narrowed to
// that). Throws Error.
void write_private_file(const std::filesystem::path& path, std::string_view bytes, bool append);

}  // namespace deid
