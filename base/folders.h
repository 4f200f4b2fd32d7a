// The folders the program finds for itself: its own, its packaged resources, the user's
// desktop and configuration folder, and the environment it reads them from.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace deid {

// The user's desktop folder (on Windows the registry's, possibly redirected; else ~/Desktop).
std::filesystem::path desktop_dir();
// The user's configuration folder of the program, where the terms list and the window's
// error log live (never the output folder, which the user hands on): on Linux
// $XDG_CONFIG_HOME/deid, else ~/.config/deid; %APPDATA%\deid on Windows;
// ~/Library/Application Support/deid on macOS. Not created here.
std::filesystem::path config_dir();
// The user's cache folder of the program, for what the program may forget at any time (a
// record of data files checked whole): $XDG_CACHE_HOME/deid, else ~/.cache/deid on
// Linux; %LOCALAPPDATA%\deid on Windows; ~/Library/Caches/deid on macOS. Empty when no
// home folder is known. Not created here.
std::filesystem::path cache_dir();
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
