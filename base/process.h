// Child processes: one helper that starts an argument vector (never through a shell)
// with an explicit environment, captures its output and kills it on time-out. Every
// converter and recognition helper the program starts goes through it.
#pragma once
#include <chrono>
#include <map>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

namespace deid {

using Environment = std::map<std::string, std::string>;

struct ChildResult {
  int exit_code = -1;      // the child's exit status; -1 when it was killed or died of a signal
  bool timed_out = false;  // killed because it ran past its time
  std::string out, err;    // everything it wrote to standard output and standard error
};

// The current environment with the library search paths (DYLD_LIBRARY_PATH,
// DYLD_FRAMEWORK_PATH, LD_LIBRARY_PATH) restored from their "_ORIG" copies, or removed.
Environment clean_env();
// The current environment, unchanged.
Environment current_env();

// The program `name` found on the PATH of `env` (a name holding a separator is taken as a path).
std::optional<std::filesystem::path> which(const std::string& name, const Environment& env);

// Runs argv (argv[0] searched on the PATH of `env`) with exactly `env`, standard input
// fed from `input` (then closed), and waits at most `timeout`; a child still running
// then is killed with everything it started. Throws Error when it cannot be started.
ChildResult run_child(const std::vector<std::string>& argv, const Environment& env, std::chrono::milliseconds timeout,
                      const std::string& input = {});

// Runs argv (argv[0] searched on the PATH of `env`) with exactly `env`, its standard
// streams those of this process (nothing captured), and waits for it to end. Returns
// its exit status (-1 when it died of a signal). Throws Error when it cannot be started.
int run_and_wait(const std::vector<std::string>& argv, const Environment& env);

}  // namespace deid
