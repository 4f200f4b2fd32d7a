#include "base/cleanup.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "base/error.h"
#include "base/paths.h"
#include "base/temp_folder.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

// The process-wide registry of what a stop must clean up. Process plumbing, like the
// signal handling it serves, not the state of a run: a run never reads it.
struct Registry {
  std::mutex mutex;
  bool stopping = false;
  std::set<int> groups;          // the process groups of running children (leader ids)
  std::set<fs::path> pending;    // temporary files of outputs being written
};
Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: a signal may clean up while the process exits
  return *r;
}

const char* const STOPPING = "程式正在結束，未處理";

// Removes `tmp` and what its writer made beside it under names that start with its own
// (a zip writer's ".tmp.XXXXXX").
void remove_pending(const fs::path& tmp) {
  std::error_code ec;
  const std::string name = path_utf8(tmp.filename());
  for (fs::directory_iterator it(tmp.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (path_utf8(it->path().filename()).starts_with(name)) fs::remove(it->path(), ignored);
  }
  fs::remove(tmp, ec);
}

#ifndef _WIN32
// Whether any process of group `group` is still there.
bool group_alive(int group) { return ::kill(-group, 0) == 0 || errno == EPERM; }

// Asks every group to end, and kills those still there after a short grace.
void stop_groups(const std::set<int>& groups) {
  for (int g : groups) ::kill(-g, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < deadline) {
    bool any = false;
    for (int g : groups) any = any || group_alive(g);
    if (!any) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int g : groups) ::kill(-g, SIGKILL);
}
#endif

}  // namespace

bool stopping() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.stopping;
}

void stop_and_clean_up() {
  Registry& r = registry();
  std::set<int> groups;
  std::set<fs::path> pending;
  {
    std::lock_guard lock(r.mutex);
    r.stopping = true;
    groups = r.groups;
    pending = r.pending;
  }
#ifndef _WIN32
  // Children first: a converter still running would write its unmasked copy again.
  stop_groups(groups);
#endif
  for (const fs::path& tmp : pending) remove_pending(tmp);
  remove_process_temp_folder();
}

void wait_if_stopping() {
  if (!stopping()) return;
  std::mutex m;
  std::condition_variable never;
  std::unique_lock lock(m);
  never.wait(lock, [] { return false; });
}

void register_pending_output(const fs::path& tmp) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.stopping) throw Error(STOPPING);
  r.pending.insert(tmp);
}

void forget_pending_output(const fs::path& tmp) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.pending.erase(tmp);
}

#ifndef _WIN32

int spawn_registered_child(const std::function<int()>& spawn) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.stopping) throw Error(STOPPING);
  const int pid = spawn();
  if (pid > 0) r.groups.insert(pid);
  return pid;
}

int reap_registered_child(int pid) {
  // Wait for the end without reaping: until the child is reaped its id cannot go to
  // another process, so a stop that kills the group meanwhile kills only its own.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.groups.erase(pid);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

void handle_interrupts() {
  sigset_t set;
  sigemptyset(&set);
  bool any = false;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored on purpose (SIGHUP under nohup) stays ignored.
    struct sigaction now{};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
    any = true;
  }
  if (!any) return;
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    stop_and_clean_up();
    ::_exit(128 + sig);
  }).detach();
}

#else

void handle_interrupts() {}

#endif

}  // namespace deid
