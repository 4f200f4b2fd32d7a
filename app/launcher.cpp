#include "app/launcher.h"

#include <cstdlib>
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
#include "base/temp_folder.h"
#include "gui/window.h"
#include "ocr/commands.h"
#include "ocr/setup.h"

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

int run_program(int argc, char** argv) {
  // Before anything else: recognition is single-threaded for the whole process (and its
  // children), so two recognitions can share the cores. May re-execute this program.
  run_single_threaded(argv);
  // Before any thread starts: a signal stops the children and removes the temporaries.
  handle_interrupts();
  remove_leftover_temp_folders();
  std::vector<std::string> all(argv, argv + argc);
  if (all.empty()) all.emplace_back("deid");
  if (all.size() > 1 && (all[1] == "--help" || all[1] == "--version")) {
    std::cout << (all[1] == "--help" ? usage_text() : version_text()) << std::flush;
    return 0;
  }
  set_tool_defaults();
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
      run_window(args);
    } catch (const std::exception& e) {
      print_trace("window", e);
      status = args.empty() ? 1 : batch(BatchCommand{.inputs = args});
    }
  }
  wait_if_stopping();  // a signal's cleanup ends the process, with its own status
  return status;
}

}  // namespace deid
