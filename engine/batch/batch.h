// Engine start-up, the work folder and terms list, HANDLERS, and the two per-file loops.
#pragma once
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/plan_types.h"
#include "formats/handlers.h"

namespace deid {

// Switches the consoles to UTF-8 where that needs doing and computes the folders. Idempotent.
void start_engine();

// Creates WORKDIR (with parents) and, when no file is there, the terms list with
// DEFAULT_TERMS. Throws Error when either cannot be created.
void ensure_workdir();
// The pairs of the terms list (empty when it does not exist). Throws Error when it
// cannot be read or is not valid UTF-8.
Plan load_config();

struct HandlerRow {
  std::string_view extension;  // lower case, with its dot
  Handler handler;
};
// The thirteen accepted extensions and their handlers, in order.
extern const std::array<HandlerRow, 13> HANDLERS;
// The handler of a lower-case extension, or nullptr.
Handler handler_for(std::string_view extension);
// The lower-cased extension of a file name (UTF-8): from its last ".", empty when there
// is no dot or every dot stands at the start.
std::string extension_of(const std::filesystem::path& path);

struct BatchResult {
  std::vector<std::filesystem::path> outputs;                              // in input order
  std::vector<std::pair<std::filesystem::path, std::string>> failures;    // (input after NFC, message)
};

using ProgressFn = std::function<void(std::size_t index, std::size_t count, const std::string& file_name)>;

// Masks `paths` into `out_dir` (when given and not empty, it becomes OUTDIR and WORKDIR),
// resetting the code map first. Each file's error is recorded and the run goes on; only
// a failure to create the output folder throws.
BatchResult process_files(const std::vector<std::filesystem::path>& paths, const Plan& config,
                          const std::optional<std::filesystem::path>& out_dir = std::nullopt,
                          const ProgressFn& on_file = nullptr);

// The command-line batch: masks `args` with the terms list and prints the report to
// standard output. Returns 0; throws Error when the work folder or terms list fail.
int main(const std::vector<std::string>& args);

}  // namespace deid
