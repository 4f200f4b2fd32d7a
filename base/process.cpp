/*
 * Starts helper programs straight from an argument vector with a given environment, which
 * current_env or clean_env builds and on whose PATH which finds the executable. run_child spawns
 * it with pipes for its three standard streams, feeds its input and collects its output until both
 * outputs close or the deadline passes; on time-out it kills the child's process group or job. On
 * POSIX this uses posix_spawn and a poll loop. On Windows it uses CreateProcessW, a job object and
 * one reading thread per output pipe. run_and_wait leaves the streams uncaptured on POSIX and goes
 * through run_child on Windows.
 */
#include "base/process.h"

#include <cstring>

#include "base/cleanup.h"
#include "base/error.h"
#include "base/system_message.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace deid {

namespace fs = std::filesystem;

Environment current_env() {
  Environment env;
#ifdef _WIN32
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; p && *p; p += wcslen(p) + 1) {
    const std::wstring entry(p);
    // The search starts at index 1 because Windows keeps entries whose name begins with '=' (the
    // per-drive current folders); an entry with no later '=' is skipped.
    const std::size_t eq = entry.find(L'=', 1);
    if (eq == std::wstring::npos) continue;
    env[fs::path(entry.substr(0, eq)).string()] = fs::path(entry.substr(eq + 1)).string();
  }
  FreeEnvironmentStringsW(block);
#else
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    // Only the first '=' splits, so a value may itself hold '='.
    if (eq) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = std::string(eq + 1);
  }
#endif
  return env;
}

Environment clean_env() {
  Environment env = current_env();
  // When NAME_ORIG is set, its value replaces NAME and the copy is dropped; otherwise NAME is
  // removed. For example, LD_LIBRARY_PATH=/app/lib with LD_LIBRARY_PATH_ORIG=/usr/lib leaves just
  // LD_LIBRARY_PATH=/usr/lib.
  for (const char* name : {"DYLD_LIBRARY_PATH", "DYLD_FRAMEWORK_PATH", "LD_LIBRARY_PATH"}) {
    const auto orig = env.find(std::string(name) + "_ORIG");
    if (orig != env.end()) {
      const std::string value = orig->second;
      env.erase(orig);
      env[name] = value;
    } else {
      env.erase(name);
    }
  }
  return env;
}

std::optional<fs::path> which(const std::string& name, const Environment& env) {
#ifdef _WIN32
  constexpr char sep = ';';
  const std::vector<std::string> suffixes = {"", ".exe", ".com", ".bat"};
#else
  constexpr char sep = ':';
  const std::vector<std::string> suffixes = {""};
#endif
  std::error_code ec;
  // A name holding a separator skips the PATH search and need only be a regular file; its execute
  // permission is not checked here.
  if (name.find('/') != std::string::npos || name.find(fs::path::preferred_separator) != std::string::npos) {
    if (fs::is_regular_file(name, ec)) return fs::path(name);
    return std::nullopt;
  }
  const auto it = env.find("PATH");
  if (it == env.end()) return std::nullopt;
  const std::string& path = it->second;
  // Using start <= size lets a trailing separator yield one last empty entry. Empty entries are
  // skipped rather than taken as the working folder, so "/bin::/usr/bin" searches two folders.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(sep, start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    for (const std::string& suffix : suffixes) {
      const fs::path candidate = fs::path(dir) / (name + suffix);
#ifdef _WIN32
      if (fs::is_regular_file(candidate, ec)) return candidate;
#else
      // Only POSIX checks execute permission; on Windows the suffixes are tried in order, the bare
      // name first.
      if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
#endif
    }
  }
  return std::nullopt;
}

#ifndef _WIN32

namespace {

// Owns one descriptor. reset closes it early, which the child's pipe ends need so that end-of-file
// can arrive.
struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnActions() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnActions() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// The NULL-ended argument and environment arrays that posix_spawn takes.
struct ExecVectors {
  std::vector<std::string> env_strings;
  std::vector<char*> args, envp;
  // args and envp point into argv's strings and into env_strings, so argv must outlive this
  // object; env_strings is filled completely before any pointer into it is taken.
  ExecVectors(const std::vector<std::string>& argv, const Environment& env) {
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
};

void make_pipe(Fd& r, Fd& w) {
  int fds[2];
  // O_CLOEXEC keeps every pipe end out of the child; the dup2 actions give it fresh copies of just
  // the ends it needs, and those do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw Error("無法建立子行程的管道：" + system_message(errno));
  r.fd = fds[0];
  w.fd = fds[1];
}

// write() to the child's input. A child that exits without reading all of it must not
// kill the caller with SIGPIPE: the signal is blocked for this thread during the write
// and, when the write raised it, taken off again; the write then fails with EPIPE.
ssize_t write_input(int fd, const char* data, std::size_t size) {
  sigset_t pipe_set, old_mask, pending;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  // A SIGPIPE that was already pending before this write is not this write's, and it is left in
  // place.
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t k = ::write(fd, data, size);
  const int saved_errno = errno;
  if (k < 0 && saved_errno == EPIPE && !was_pending) {
    const timespec zero{0, 0};
    // The zero timeout takes the SIGPIPE this write raised without waiting, retrying only when
    // interrupted.
    while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = saved_errno;
  return k;
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv, const Environment& env, std::chrono::milliseconds timeout,
                      const std::string& input) {
  if (argv.empty()) throw Error("沒有要執行的程式");
  const std::optional<fs::path> exe = which(argv[0], env);
  if (!exe) throw Error("找不到程式：" + argv[0]);

  Fd in_r, in_w, out_r, out_w, err_r, err_w;
  make_pipe(in_r, in_w);
  make_pipe(out_r, out_w);
  make_pipe(err_r, err_w);

  SpawnActions sa;
  posix_spawn_file_actions_adddup2(&sa.actions, in_r.fd, 0);
  posix_spawn_file_actions_adddup2(&sa.actions, out_w.fd, 1);
  posix_spawn_file_actions_adddup2(&sa.actions, err_w.fd, 2);
  posix_spawnattr_setpgroup(&sa.attr, 0);  // its own group, so a time-out kills what it started too
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  // Whatever this process set for SIGPIPE, the child starts with the default action.
  posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  // The signals this process blocks (to take them on a thread of its own) are not the child's.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  const ExecVectors ev(argv, env);

  // Registered as it starts, so a stop of the process stops its group too.
  int rc = 0;
  // rc is set inside the callback, so it holds posix_spawn's error when the callback returns -1.
  const pid_t pid = spawn_registered_child([&] {
    pid_t spawned = 0;
    rc = posix_spawn(&spawned, exe->c_str(), &sa.actions, &sa.attr, ev.args.data(), ev.envp.data());
    return rc == 0 ? static_cast<int>(spawned) : -1;
  });
  if (rc != 0) throw Error("無法啟動 " + argv[0] + "：" + system_message(rc));
  // While this process still holds out_w or err_w, its own reads on those pipes could never see
  // end-of-file.
  in_r.reset();
  out_w.reset();
  err_w.reset();

  ChildResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t written = 0;
  // Empty input closes the child's standard input at once, so a child reading it sees end-of-file.
  // Otherwise writes are non-blocking, so a full pipe never stalls the reading of output.
  if (input.empty()) in_w.reset();
  if (in_w.fd >= 0) ::fcntl(in_w.fd, F_SETFL, O_NONBLOCK);
  // The loop ends when both outputs are closed or at the deadline; the child's exit is awaited
  // afterwards by reap_registered_child.
  while (out_r.fd >= 0 || err_r.fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    pollfd fds[3];
    nfds_t n = 0;
    for (Fd* f : {&out_r, &err_r})
      if (f->fd >= 0) fds[n++] = {f->fd, POLLIN, 0};
    if (in_w.fd >= 0) fds[n++] = {in_w.fd, POLLOUT, 0};
    // Each wait is at most one second and at most the time left; for example, 2500 ms left gives
    // 1000.
    const int ready = ::poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_w.fd) {
        const ssize_t k = write_input(in_w.fd, input.data() + written, input.size() - written);
        if (k > 0) written += static_cast<std::size_t>(k);
        // Any failure other than EAGAIN (EPIPE when the child has closed its input) counts the
        // input as done, so the write end is closed and never polled again.
        if (k < 0 && errno != EAGAIN) written = input.size();
        if (written >= input.size()) in_w.reset();
        continue;
      }
      Fd& f = fds[i].fd == out_r.fd ? out_r : err_r;
      std::string& sink = &f == &out_r ? result.out : result.err;
      char buf[65536];
      const ssize_t k = ::read(f.fd, buf, sizeof buf);
      if (k > 0)
        sink.append(buf, static_cast<std::size_t>(k));
      else if (k == 0 || errno != EINTR)
        f.reset();
    }
  }
  // The negative pid sends the signal to the whole process group that setpgroup gave the child.
  if (result.timed_out) ::kill(-pid, SIGKILL);
  const int status = reap_registered_child(pid);
  // A time-out leaves exit_code at -1 even if the child had already exited, and death by a signal
  // leaves it at -1 too.
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

int run_and_wait(const std::vector<std::string>& argv, const Environment& env) {
  if (argv.empty()) throw Error("沒有要執行的程式");
  const std::optional<fs::path> exe = which(argv[0], env);
  if (!exe) throw Error("找不到程式：" + argv[0]);
  const ExecVectors ev(argv, env);
  SpawnActions sa;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, exe->c_str(), nullptr, &sa.attr, ev.args.data(), ev.envp.data());
  if (rc != 0) throw Error("無法啟動 " + argv[0] + "：" + system_message(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#else  // _WIN32

namespace {
std::wstring widen(const std::string& s) { return fs::path(s).wstring(); }

// One argument quoted the way the C runtime of the child splits its command line.
std::wstring quote_arg(const std::wstring& a) {
  // An argument with no space, tab, newline, vertical tab or quote passes unchanged; an empty one
  // is quoted so it survives as an argument.
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t slashes = 0;
    while (i < a.size() && a[i] == L'\\') ++i, ++slashes;
    if (i == a.size()) {
      q.append(slashes * 2, L'\\');
      break;
    }
    if (a[i] == L'"') {
      q.append(slashes * 2 + 1, L'\\');
    } else {
      q.append(slashes, L'\\');
    }
    q.push_back(a[i]);
  }
  return q + L"\"";
}

struct Handle {
  HANDLE h = nullptr;
  ~Handle() { reset(); }
  void reset() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
};

// Reads a pipe to its end on a thread of its own.
DWORD WINAPI drain(LPVOID arg) {
  auto* p = static_cast<std::pair<HANDLE, std::string*>*>(arg);
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(p->first, buf, sizeof buf, &n, nullptr) && n > 0) p->second->append(buf, n);
  return 0;
}
}  // namespace

ChildResult run_child(const std::vector<std::string>& argv, const Environment& env, std::chrono::milliseconds timeout,
                      const std::string& input) {
  if (argv.empty()) throw Error("沒有要執行的程式");
  const std::optional<fs::path> exe = which(argv[0], env);
  if (!exe) throw Error("找不到程式：" + argv[0]);
  // All six ends are created inheritable; the three this process keeps are then made
  // non-inheritable, so the child holds only its own ends.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Handle in_r, in_w, out_r, out_w, err_r, err_w;
  if (!CreatePipe(&in_r.h, &in_w.h, &sa, 0) || !CreatePipe(&out_r.h, &out_w.h, &sa, 0) ||
      !CreatePipe(&err_r.h, &err_w.h, &sa, 0))
    throw Error("無法建立子行程的管道");
  SetHandleInformation(in_w.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_r.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r.h, HANDLE_FLAG_INHERIT, 0);

  std::wstring cmd;
  for (const std::string& a : argv) cmd += (cmd.empty() ? L"" : L" ") + quote_arg(widen(a));
  std::wstring block;
  // Each name=value entry ends in a null and one more null ends the block; std::map yields the
  // entries in name order.
  for (const auto& [k, v] : env) block += widen(k) + L"=" + widen(v) + L'\0';
  block += L'\0';

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in_r.h;
  si.hStdOutput = out_w.h;
  si.hStdError = err_w.h;
  PROCESS_INFORMATION pi{};
  Handle job;
  job.h = CreateJobObjectW(nullptr, nullptr);
  // The child starts suspended and joins the job before it runs, so whatever it starts belongs to
  // the job too and ends with TerminateJobObject.
  if (!CreateProcessW(exe->wstring().c_str(), cmd.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | CREATE_SUSPENDED, block.data(), nullptr, &si,
                      &pi))
    throw Error("無法啟動 " + argv[0]);
  Handle process, thread;
  process.h = pi.hProcess;
  thread.h = pi.hThread;
  if (job.h) AssignProcessToJobObject(job.h, process.h);
  ResumeThread(thread.h);
  in_r.reset();
  out_w.reset();
  err_w.reset();

  ChildResult result;
  // The output pipes are drained on their own threads while input is written, so a child that
  // fills one cannot block the WriteFile forever.
  std::pair<HANDLE, std::string*> out_arg{out_r.h, &result.out}, err_arg{err_r.h, &result.err};
  Handle t_out, t_err;
  t_out.h = CreateThread(nullptr, 0, drain, &out_arg, 0, nullptr);
  t_err.h = CreateThread(nullptr, 0, drain, &err_arg, 0, nullptr);
  DWORD n = 0;
  if (!input.empty()) WriteFile(in_w.h, input.data(), static_cast<DWORD>(input.size()), &n, nullptr);
  in_w.reset();
  if (WaitForSingleObject(process.h, static_cast<DWORD>(timeout.count())) == WAIT_TIMEOUT) {
    result.timed_out = true;
    if (job.h)
      TerminateJobObject(job.h, 1);
    else
      TerminateProcess(process.h, 1);
    WaitForSingleObject(process.h, INFINITE);
  }
  WaitForSingleObject(t_out.h, INFINITE);
  WaitForSingleObject(t_err.h, INFINITE);
  DWORD code = 0;
  if (!result.timed_out && GetExitCodeProcess(process.h, &code)) result.exit_code = static_cast<int>(code);
  return result;
}

int run_and_wait(const std::vector<std::string>& argv, const Environment& env) {
  // A one-year time-out stands for waiting without limit; run_child captures the output, and it is
  // dropped here.
  const ChildResult r = run_child(argv, env, std::chrono::hours(24 * 365));
  return r.exit_code;
}

#endif

}  // namespace deid
