// The environment of child processes and the child-process helper.
#include "base/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "base/error.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sets environment variables for one test and puts the old values back afterwards.
class EnvGuard {
 public:
  // Restores each variable passed to set: it puts back the value from before the first set, or
  // unsets the variable if it was absent.
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  // Only the first set of a name records the old value, so setting a name twice still restores the
  // value from before the guard. Passing nullopt unsets the variable.
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }

 private:
  // Maps each name to its value before the guard touched it, or to nullopt if it was unset.
  std::map<std::string, std::optional<std::string>> saved_;
};

// For each library-path variable, clean_env replaces NAME with the value of NAME_ORIG and leaves
// NAME_ORIG out. It returns a copy, so the process's own variables keep their values.
TEST(CleanEnv, LibraryPathsAreRestoredFromTheirOriginalsOrRemoved) {
  for (const std::string name : {"LD_LIBRARY_PATH", "DYLD_LIBRARY_PATH", "DYLD_FRAMEWORK_PATH"}) {
    SCOPED_TRACE(name);
    {
      EnvGuard env;
      env.set(name, "/package/lib");
      env.set(name + "_ORIG", "/usr/local/lib:/opt/lib");
      env.set("DEID_KEEP_ME", "kept");
      const deid::Environment clean = deid::clean_env();
      ASSERT_TRUE(clean.contains(name));
      EXPECT_EQ(clean.at(name), "/usr/local/lib:/opt/lib");
      EXPECT_FALSE(clean.contains(name + "_ORIG"));
      EXPECT_EQ(clean.at("DEID_KEEP_ME"), "kept");
      EXPECT_STREQ(std::getenv(name.c_str()), "/package/lib") << "the program's own environment is untouched";
    }
    {
      EnvGuard env;
      env.set(name, "/package/lib");
      env.set(name + "_ORIG", std::nullopt);
      // NAME is set but NAME_ORIG is absent, so NAME is dropped from the copy.
      EXPECT_FALSE(deid::clean_env().contains(name));
    }
    {
      EnvGuard env;  // an original that was empty stays empty, not removed
      env.set(name, "/package/lib");
      env.set(name + "_ORIG", "");
      const deid::Environment clean = deid::clean_env();
      ASSERT_TRUE(clean.contains(name));
      EXPECT_EQ(clean.at(name), "");
    }
    {
      EnvGuard env;  // an original without the variable itself
      env.set(name, std::nullopt);
      env.set(name + "_ORIG", "/orig");
      EXPECT_EQ(deid::clean_env().at(name), "/orig");
    }
  }
}

TEST(CleanEnv, EverythingElseIsACopyOfTheCurrentEnvironment) {
  EnvGuard env;
  // With every library-path variable and its original unset, clean_env has nothing to change and
  // must equal current_env. The value containing '=' checks that only the first '=' separates the
  // name from the value.
  for (const char* name : {"LD_LIBRARY_PATH", "LD_LIBRARY_PATH_ORIG", "DYLD_LIBRARY_PATH", "DYLD_LIBRARY_PATH_ORIG",
                           "DYLD_FRAMEWORK_PATH", "DYLD_FRAMEWORK_PATH_ORIG"})
    env.set(name, std::nullopt);
  env.set("DEID_VALUE_WITH_EQUALS", "a=b=c");
  EXPECT_EQ(deid::clean_env(), deid::current_env());
  EXPECT_EQ(deid::clean_env().at("DEID_VALUE_WITH_EQUALS"), "a=b=c");
}

// ---------------------------------------------------------------------------
// run_child

deid::Environment sys_env() { return {{"PATH", "/usr/bin:/bin"}}; }

TEST(RunChild, CapturesOutputErrorAndExitCode) {
  const deid::ChildResult r =
      deid::run_child({"sh", "-c", "printf 'out\\n'; printf 'err\\n' >&2; exit 3"}, sys_env(), 10s);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(r.timed_out);
}

TEST(RunChild, ArgumentsArePassedAsTheyAreWithoutAShell) {
  // printf repeats its format for each argument, so every argument is followed by '|', the empty
  // last one too. Spaces, quotes, $HOME and * all arrive unchanged.
  const std::vector<std::string> args = {"printf", "%s|", "two words", "$HOME", "*", "'q'", "王小明", ""};
  const deid::ChildResult r = deid::run_child(args, sys_env(), 10s);
  EXPECT_EQ(r.out, "two words|$HOME|*|'q'|王小明||");
  EXPECT_EQ(r.exit_code, 0);
}

TEST(RunChild, ChildSeesExactlyTheGivenEnvironment) {
  const deid::Environment env = {{"PATH", "/usr/bin:/bin"}, {"DEID_X", "1 2=3"}, {"LANG", "C.UTF-8"}};
  // env prints the child's whole environment. Comparing the lines as a set catches any extra
  // inherited variable regardless of order.
  const deid::ChildResult r = deid::run_child({"env"}, env, 10s);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::set<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  EXPECT_EQ(lines, (std::set<std::string>{"DEID_X=1 2=3", "LANG=C.UTF-8", "PATH=/usr/bin:/bin"}));
}

TEST(RunChild, ProgramIsSearchedOnThePathOfTheGivenEnvironment) {
  std::string templ = (fs::temp_directory_path() / "deid-proc-XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  const fs::path dir = templ;
  {
    std::ofstream f(dir / "deid-helper-tool");
    f << "#!/bin/sh\necho helper \"$1\"\n";
  }
  fs::permissions(dir / "deid-helper-tool", fs::perms::owner_all);
  // The helper is found through the PATH of the environment passed in, past a folder that does not
  // exist. With sys_env's PATH it cannot be found, and run_child throws deid::Error.
  const deid::ChildResult r =
      deid::run_child({"deid-helper-tool", "x"}, {{"PATH", "/nonexistent:" + dir.string() + ":/usr/bin:/bin"}}, 10s);
  EXPECT_EQ(r.out, "helper x\n");
  EXPECT_THROW(deid::run_child({"deid-helper-tool"}, sys_env(), 10s), deid::Error);
  fs::remove_all(dir);
}

TEST(RunChild, MissingProgramThrows) {
  EXPECT_THROW(deid::run_child({"deid-no-such-program-here"}, sys_env(), 10s), deid::Error);
  EXPECT_THROW(deid::run_child({"/nonexistent/dir/tool"}, sys_env(), 10s), deid::Error);
  // An empty environment has no PATH, so not even sh is found. An empty argument list throws as
  // well.
  EXPECT_THROW(deid::run_child({"sh"}, {}, 10s), deid::Error) << "no PATH, nothing found";
  EXPECT_THROW(deid::run_child({}, sys_env(), 10s), deid::Error);
}

TEST(RunChild, TimeOutKillsTheChildWithinTheLimit) {
  const auto start = std::chrono::steady_clock::now();
  const deid::ChildResult r = deid::run_child({"sleep", "30"}, sys_env(), 500ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(r.timed_out);
  // A timed-out child reports exit_code -1, as does a child killed by a signal.
  EXPECT_EQ(r.exit_code, -1);
  // The wait must last about the 500 ms limit and end long before sleep's 30 seconds.
  EXPECT_GE(took, 450ms);
  EXPECT_LT(took, 5s);
}

bool process_gone(pid_t pid) {
  // kill with signal 0 fails once the pid no longer exists. Otherwise the state letter in
  // /proc/PID/stat is read, which sits two characters after the last ')', so a ')' in the command
  // name cannot mislead it. A stat file that cannot be read gives false.
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';  // dead, not yet reaped
}

TEST(RunChild, TimeOutAlsoKillsWhatTheChildStarted) {
  const auto start = std::chrono::steady_clock::now();
  const deid::ChildResult r =
      deid::run_child({"sh", "-c", "sleep 30 & echo $!; wait"}, sys_env(), 700ms);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(r.timed_out);
  const pid_t grandchild = static_cast<pid_t>(std::stol(r.out));
  bool gone = false;
  // Polls up to 50 times, 20 ms apart (about one second), for the grandchild to vanish or become a
  // zombie.
  for (int i = 0; i < 50 && !gone; ++i, ::usleep(20000)) gone = process_gone(grandchild);
  EXPECT_TRUE(gone) << "sleep " << grandchild << " still running";
}

TEST(RunChild, StandardInputIsFed) {
  // The fourth argument is written to the child's standard input.
  const deid::ChildResult r = deid::run_child({"cat"}, sys_env(), 10s, "王小明\nline two");
  EXPECT_EQ(r.out, "王小明\nline two");
  EXPECT_EQ(r.exit_code, 0);
  // Without input the child reads an immediate end of file rather than waiting.
  const deid::ChildResult none = deid::run_child({"cat"}, sys_env(), 5s);
  EXPECT_FALSE(none.timed_out);
  EXPECT_EQ(none.out, "");
}

// Large input and output at once: the helper must write and read together or the pipes
// fill up and both sides wait for ever.
TEST(RunChild, LargeInputAndOutputDoNotDeadlock) {
  std::string input;
  // Builds at least 4 MiB of input, far more than a pipe holds. The child echoes all of it and
  // also writes 300000 bytes to standard error.
  for (int i = 0; input.size() < (4u << 20); ++i) input += "line " + std::to_string(i) + " 王小明\n";
  const deid::ChildResult r = deid::run_child({"sh", "-c", "cat; head -c 300000 /dev/zero >&2"}, sys_env(), 30s, input);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out.size(), input.size());
  EXPECT_TRUE(r.out == input);
  EXPECT_EQ(r.err.size(), 300000u);
}

// A child that exits without reading its input must not take the caller down with it.
TEST(RunChild, ChildThatIgnoresItsInput) {
  const std::string input(8u << 20, 'x');
  // The child never reads the 8 MiB it is given. run_child must still return the child's own
  // status and output.
  const deid::ChildResult r = deid::run_child({"sh", "-c", "echo done; exit 5"}, sys_env(), 10s, input);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.out, "done\n");
}

TEST(RunChild, ChildKilledBySignalHasNoExitCode) {
  // The shell kills itself with SIGKILL, so there is no exit status: exit_code is -1 and timed_out
  // stays false.
  const deid::ChildResult r = deid::run_child({"sh", "-c", "kill -KILL $$"}, sys_env(), 10s);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
}

}  // namespace

// Opening a folder waits for the opener alone: a program that it leaves running in the
// background (a file manager) holding the same output streams must not hold the caller.
TEST(RunAndWait, WaitsForTheProgramNotForWhatItLeavesRunning) {
  deid::Environment env{{"PATH", "/usr/bin:/bin"}, {"MARK", "x"}};
  const auto start = std::chrono::steady_clock::now();
  // Status 3 comes back only if MARK reached the shell. The background sleep 5 keeps the output
  // streams open, and the under-four-seconds check shows run_and_wait does not wait for it.
  EXPECT_EQ(deid::run_and_wait({"sh", "-c", "sleep 5 & test \"$MARK\" = x && exit 3"}, env), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_THROW(deid::run_and_wait({"no-such-program-here"}, env), deid::Error);
}
