/*
 * Finds the program's own folders and the user's standard ones from the running executable, the
 * environment and, on Windows, the registry. executable_dir and packaged_resource_dir build on
 * executable_path. desktop_dir, config_dir and cache_dir read variables through env_or_empty and
 * fall back step by step when one is empty. None of them creates a folder.
 */
#include "base/folders.h"

#include <cstdlib>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#else
#include <unistd.h>
#endif

#include "base/text.h"

namespace deid {

namespace fs = std::filesystem;

// An unset variable and one set to the empty string both give "", so callers treat them alike.
std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

fs::path executable_path() {
#ifdef _WIN32
  // A result equal to the buffer size means the path was cut short, so only n below the size is
  // taken.
  std::wstring buf(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  if (n > 0 && n < buf.size()) return fs::path(buf.substr(0, n));
#elif defined(__APPLE__)
  char buf[4096];
  uint32_t size = sizeof buf;
  // A path longer than 4096 bytes makes the call fail and leaves the result empty;
  // weakly_canonical resolves links and dots in the one it gives.
  if (_NSGetExecutablePath(buf, &size) == 0) return fs::weakly_canonical(fs::path(buf));
#else
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return exe;
#endif
  return {};
}

fs::path executable_dir() {
  const fs::path exe = executable_path();
  return exe.empty() ? fs::current_path() : exe.parent_path();
}

std::optional<fs::path> packaged_resource_dir() {
  std::error_code ec;
  // For /opt/x/bin/deid this is /opt/x/share/deid, and it is given only when that folder exists.
  const fs::path share = executable_dir().parent_path() / "share" / "deid";
  if (fs::is_directory(share, ec)) return share;
  return std::nullopt;
}

#ifdef _WIN32
namespace {
// The registry's "Desktop" value of the user's shell folders, expanded; empty on any failure.
fs::path registry_desktop() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", 0,
                    KEY_READ, &key) != ERROR_SUCCESS)
    return {};
  std::wstring value(32768, L'\0');
  DWORD type = 0, bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  const LONG rc = RegQueryValueExW(key, L"Desktop", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  // The stored data may or may not end in a null; the length is cut at the first null within the
  // bytes written.
  value.resize(wcsnlen(value.c_str(), bytes / sizeof(wchar_t)));
  std::wstring expanded(32768, L'\0');
  const DWORD n = ExpandEnvironmentStringsW(value.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
  // The returned count includes the null; a count above the buffer means the expansion did not
  // fit, and n - 1 drops the null.
  if (n == 0 || n > expanded.size()) return {};
  expanded.resize(n - 1);
  return fs::path(expanded);
}
}  // namespace
#endif

fs::path desktop_dir() {
#ifdef _WIN32
  const fs::path reg = registry_desktop();
  std::error_code ec;
  if (!reg.empty() && fs::is_directory(reg, ec)) return reg;
  std::string home = env_or_empty("USERPROFILE");
#else
  std::string home = env_or_empty("HOME");
#endif
  if (home.empty()) home = ".";
  return fs::path(home) / "Desktop";
}

fs::path config_dir() {
#ifdef _WIN32
  std::string appdata = env_or_empty("APPDATA");
  if (appdata.empty()) appdata = env_or_empty("USERPROFILE");
  if (appdata.empty()) appdata = ".";
  return fs::path(appdata) / "deid";
#else
  std::string home = env_or_empty("HOME");
  if (home.empty()) home = ".";
#if defined(__APPLE__)
  return fs::path(home) / "Library" / "Application Support" / "deid";
#else
  const std::string xdg = env_or_empty("XDG_CONFIG_HOME");
  if (!xdg.empty() && fs::path(xdg).is_absolute()) return fs::path(xdg) / "deid";  // a relative one is to be ignored
  return fs::path(home) / ".config" / "deid";
#endif
#endif
}

fs::path cache_dir() {
#ifdef _WIN32
  const std::string local = env_or_empty("LOCALAPPDATA");
  return local.empty() ? fs::path() : fs::path(local) / "deid";
#else
  const std::string home = env_or_empty("HOME");
#if defined(__APPLE__)
  return home.empty() ? fs::path() : fs::path(home) / "Library" / "Caches" / "deid";
#else
  const std::string xdg = env_or_empty("XDG_CACHE_HOME");
  if (!xdg.empty() && fs::path(xdg).is_absolute()) return fs::path(xdg) / "deid";  // a relative one is to be ignored
  return home.empty() ? fs::path() : fs::path(home) / ".cache" / "deid";
#endif
#endif
}

}  // namespace deid
