#include "app/launcher.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/usage.h"
#include "batch/batch.h"
#include "batch/command_line.h"
#include "batch/scan_file.h"
#include "base/cleanup.h"
#include "base/folders.h"
#include "base/error.h"
#include "base/paths.h"
#include "ocr/commands.h"
#include "ocr/setup.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace deid {

namespace fs = std::filesystem;

namespace {

void set_tool_defaults() {
  const std::optional<fs::path> res = packaged_resource_dir();
  if (!res) return;
  for (const auto& [var, tool] : {std::pair{"DEID_OCR", "ocr_plain"}, std::pair{"DEID_REDACT", "redact_ocr"}}) {
    std::error_code ec;
    const fs::path p = *res / tool;
    if (std::getenv(var) == nullptr && fs::exists(p, ec)) {
#ifdef _WIN32
      _putenv_s(var, p.string().c_str());
#else
      setenv(var, p.c_str(), 0);
#endif
    }
  }
}

// The error's trace for standard error.
void print_trace(const char* where, const std::exception& e) {
  std::cerr << "deid: " << where << ": " << e.what() << std::endl;
}

}  // namespace

void start_window_program(const std::vector<std::string>& files, char** argv) {
  (void)files;  // they are in argv, passed on as they are
  const fs::path dir = executable_dir();
  for (const fs::path& program : {dir / "deid-window", dir.parent_path() / "lib" / "deid" / "deid-window"}) {
    std::error_code ec;
    if (!fs::is_regular_file(program, ec)) continue;
#ifdef _WIN32
    (void)argv;
#else
    // The interrupt handling blocked these signals for its own thread; the window program
    // sets up its own.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::execv(program.c_str(), argv);
    throw Error("無法啟動視窗程式 " + path_utf8(program) + "：" + std::string(std::strerror(errno)));
#endif
  }
  throw Error("找不到視窗程式 deid-window（應在 " + path_utf8(dir) + " 或 " +
              path_utf8(dir.parent_path() / "lib" / "deid") + "）");
}

int run_program(int argc, char** argv, WindowStarter start_window) {
  std::vector<std::string> all(argv, argv + argc);
  if (all.empty()) all.emplace_back("deid");
  // Printing is all these do: nothing is set up for them.
  if (all.size() > 1 && (all[1] == "--help" || all[1] == "--version")) {
    std::cout << (all[1] == "--help" ? usage_text() : version_text()) << std::flush;
    return 0;
  }
  // Before any thread starts, since they write the environment that threads read:
  // recognition runs one thread per picture in this process and its children (OpenMP
  // comes in with the engine, later), and the packaged recognition tools.
  limit_recognition_threads();
  set_tool_defaults();
  // Before any thread starts: a signal stops the children and removes the temporaries.
  handle_interrupts();
  start_engine();

  if (all.size() > 1 && (all[1] == "--ocr-plain" || all[1] == "--redact-ocr")) {
    const bool plain = all[1] == "--ocr-plain";
    all.erase(all.begin() + 1);
    return plain ? ocr_plain_command(all) : redact_ocr_command(all);
  }

  if (all.size() > 1 && all[1] == "--scan") return scan_main(std::vector<std::string>(all.begin() + 2, all.end()));

  const std::vector<std::string> args(all.begin() + 1, all.end());
  const auto batch = [&](const BatchCommand& command) -> int {
    try {
      return batch_main(command, work_folders_for(command, work_folders_from_environment()));
    } catch (const UsageError& e) {
      std::cerr << "deid：" << e.what() << std::endl;
      return EXIT_USAGE;
    } catch (const std::exception& e) {
      print_trace("command-line batch", e);
      return EXIT_USAGE;
    }
  };
  int status = 0;
  if (wants_batch(args)) {
    BatchCommand command;
    try {
      command = parse_batch_command(args, std::cin);
    } catch (const UsageError& e) {
      std::cerr << "deid：" << e.what() << std::endl;
      return EXIT_USAGE;
    }
    if (command.help) {
      std::cout << usage_text() << std::flush;
      return 0;
    }
    status = batch(command);
  } else {
    try {
      start_window(args, argv);
    } catch (const std::exception& e) {
      print_trace("window", e);
      status = args.empty() ? 1 : batch(BatchCommand{.inputs = args});
    }
  }
  wait_if_stopping();  // a signal's cleanup ends the process, with its own status
  return status;
}

}  // namespace deid
