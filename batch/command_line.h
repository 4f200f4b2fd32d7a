// The command-line batch: its options, read the way scripts and schedulers expect
// (`-o DIR`, `--out DIR`, `--out=DIR`, `--` before paths that start with "-"), and the run
// with its console report and exit status. A usage error is told apart from a file that
// failed: scripts act on the difference.
#pragma once
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "batch/batch.h"
#include "core/options.h"

namespace deid {

// Exit statuses of the command-line batch.
inline constexpr int EXIT_ALL_MASKED = 0;     // every file was masked (files skipped in folders aside)
inline constexpr int EXIT_USAGE = 1;          // bad options, or the run could not start
inline constexpr int EXIT_FILES_FAILED = 2;   // some file failed; the report still lists every file

// A command line that cannot be run as given; what() is the one line to show.
class UsageError : public Error {
 public:
  using Error::Error;
};

// What the command line asked for.
struct BatchCommand {
  std::vector<std::string> inputs;           // files and folders (UTF-8): those given, then --files-from's
  std::optional<std::filesystem::path> out;    // -o/--out, over $DEID_OUT
  std::optional<std::filesystem::path> terms;  // --terms, over $DEID_TERMS
  Options options;                             // --style, --categories, --only-terms (no category unless named)
  unsigned jobs = 0;                           // --jobs; 0: one per core
  bool json = false;                           // --json
  bool help = false;                           // --help
};

// Whether `args` (the arguments after the program name) ask for the command-line batch:
// "--cli", or any option of the batch (the window takes file names only).
bool wants_batch(const std::vector<std::string>& args);

// The command of `args` (the arguments after the program name; "--cli" is ignored
// wherever it stands). A --files-from list is read here, "-" from `standard_input`.
// Throws UsageError for an unknown option, a missing or bad value, or a list that cannot
// be read.
BatchCommand parse_batch_command(const std::vector<std::string>& args, std::istream& standard_input);

// The work folders of `command`: the environment's, with --out and --terms over them.
// Throws UsageError when the --terms file does not exist.
WorkFolders work_folders_for(const BatchCommand& command, const WorkFolders& from_environment);

// Runs `command` with `folders`: masks its inputs and prints the report to standard
// output, or with --json one JSON object per file (in input order) to standard output
// and the report to standard error. Returns EXIT_ALL_MASKED or EXIT_FILES_FAILED; throws
// Error when the work folder or terms list fail.
int batch_main(const BatchCommand& command, const WorkFolders& folders);

namespace detail {
// The JSON line of one file (no line end): {"input":…,"output":…,"counts":{…}}, with
// "pictures_blacked_out":n after the counts when n > 0 of its pictures had whole lines
// blacked out; or with "error" or "skipped" in place of the output.
std::string json_line(const FileResult& file);
}  // namespace detail

}  // namespace deid
