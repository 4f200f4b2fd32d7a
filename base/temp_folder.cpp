#include "base/temp_folder.h"

#include <charconv>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "base/cleanup.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/system_message.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ROOT_PREFIX = "deid-";

// A number of the form the folder names use; nothing for anything else.
std::optional<unsigned long long> number_of(std::string_view s) {
  unsigned long long v = 0;
  if (s.empty() || s.size() > 20) return std::nullopt;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// When process `pid` started, in a unit of the system's own (on Linux clock ticks since
// boot); nothing when no such process runs. Together with the id it names one process,
// so an id used again by a later process is not mistaken for the one that died.
std::optional<unsigned long long> start_time_of(unsigned long long pid) {
#ifdef _WIN32
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return std::nullopt;
  FILETIME created{}, exited{}, kernel{}, user{};
  const BOOL ok = GetProcessTimes(h, &created, &exited, &kernel, &user);
  DWORD code = 0;
  const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  if (!ok || !running) return std::nullopt;
  return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
#elif defined(__linux__)
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  std::size_t at = stat.rfind(')');
  if (at == std::string::npos) return std::nullopt;
  // The fields after the name start with the third (the state); the start time is the 22nd.
  for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t end = stat.find(' ', at + 1);
  return number_of(std::string_view(stat).substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
#else
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return std::nullopt;
  return 0;  // running; when it started is not told here, so every start is taken to match
#endif
}

unsigned long long own_id() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long long>(::getpid());
#endif
}

// Whether the process named by the folder name "deid-<id>-<start>" still runs; nothing
// when the name is not of that form.
std::optional<bool> owner_runs(const std::string& name) {
  if (!name.starts_with(ROOT_PREFIX)) return std::nullopt;
  const std::string_view rest = std::string_view(name).substr(ROOT_PREFIX.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto pid = number_of(rest.substr(0, dash));
  const auto start = number_of(rest.substr(dash + 1));
  if (!pid || !start) return std::nullopt;
  const auto now = start_time_of(*pid);
#if defined(_WIN32) || defined(__linux__)
  return now && *now == *start;
#else
  return now.has_value();
#endif
}

// The process's own temporary folder: process plumbing, not the state of a run — every
// temporary folder of the process lives in it, so that it can be removed whole when the
// process is stopped.
struct Root {
  std::mutex mutex;
  fs::path path;
  bool removed = false;
  bool swept = false;  // the leftovers of dead processes were looked for
};
Root& root() {
  static Root* r = new Root;  // never destroyed: a signal may clean up while the process exits
  return *r;
}

// Removes the root when the process ends normally.
struct RemoveAtExit {
  ~RemoveAtExit() { remove_process_temp_folder(); }
};

void remove_tree(const fs::path& p) {
  // A worker thread may still write into it while it goes: try again a few times.
  std::error_code ec;
  for (int attempt = 0; attempt < 5; ++attempt) {
    fs::remove_all(p, ec);
    if (!fs::exists(fs::symlink_status(p, ec))) return;
  }
}

}  // namespace

fs::path process_temp_folder() {
  Root& r = root();
  std::lock_guard lock(r.mutex);
  if (r.removed || stopping()) throw Error("無法建立暫存資料夾：程式正在結束");
  std::error_code ec;
  // Made again when it went (a cleaner of old temporary files, a window open for days).
  if (!r.path.empty() && fs::is_directory(fs::symlink_status(r.path, ec))) return r.path;
  static RemoveAtExit remove_at_exit;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) throw Error("無法建立暫存資料夾：" + system_message(ec));
  // The leftovers of processes that died are looked for once, by a process that makes a
  // folder of its own there: a run that needs none (a text file, --help) never pays for
  // reading a busy temporary folder.
  if (!r.swept) {
    r.swept = true;
    remove_leftover_temp_folders();
  }
  const auto start = start_time_of(own_id());
  const unsigned long long stamp = start && *start != 0 ? *start : static_cast<unsigned long long>(std::time(nullptr));
  const fs::path p = base / (std::string(ROOT_PREFIX) + std::to_string(own_id()) + "-" + std::to_string(stamp));
#ifdef _WIN32
  // The user's own temporary folder is private to the user already.
  fs::create_directory(p, ec);
  if (ec || !fs::is_directory(p, ec)) throw Error("無法建立暫存資料夾：" + path_utf8(base));
#else
  if (::mkdir(p.c_str(), 0700) != 0) {
    // Only a folder left by this very process (its id and start time) is taken over.
    struct stat st{};
    if (errno != EEXIST || ::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0077) != 0)
      throw Error("無法建立暫存資料夾：" + path_utf8(base));
  }
#endif
  r.path = p;
  return r.path;
}

void remove_process_temp_folder() {
  Root& r = root();
  std::lock_guard lock(r.mutex);
  r.removed = true;
  if (r.path.empty()) return;
  remove_tree(r.path);
  r.path.clear();
}

void remove_leftover_temp_folders() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_utf8(it->path().filename());
    const std::optional<bool> runs = owner_runs(name);
    if (!runs || *runs) continue;
#ifndef _WIN32
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
#endif
    remove_tree(it->path());
  }
}

TempFolder::TempFolder(std::string_view prefix) {
  if (stopping()) throw Error("無法建立暫存資料夾：程式正在結束");
  const fs::path base = process_temp_folder();
  std::error_code ec;
#ifdef _WIN32
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path p = base / (std::string(prefix) + "-" + std::to_string(rng()));
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw Error("無法建立暫存資料夾：" + path_utf8(base));
#else
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw Error("無法建立暫存資料夾：" + path_utf8(base));
  path_ = pattern;
#endif
}

TempFolder::~TempFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

TempFolder::TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

}  // namespace deid
