// The batch: the per-file loop that both the window and the command line run, the
// command-line batch with its console report, the work folder and its terms list, and
// the list of accepted extensions. Formats stay behind this layer: nothing above it
// needs their headers.
#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/plan_types.h"
#include "core/run.h"

namespace deid {

// Switches the consoles to UTF-8 where that needs doing. Idempotent.
void start_engine();

// Where the command-line batch works: the folder its outputs go to, and its terms list.
// The terms list holds the real names the user wants masked, so it is kept out of the
// output folder, which the user hands on.
struct WorkFolders {
  std::filesystem::path output_folder;  // $DEID_OUT, else <desktop>/去識別完成
  std::filesystem::path terms_file;     // $DEID_TERMS, else 要遮蓋清單.txt in the configuration folder
  // The configuration folder holding terms_file is made when missing.
  bool make_terms_folder = false;
  // Set when terms_file is a list left in the output folder by an earlier version, read
  // still: where it should move to.
  std::filesystem::path move_terms_to;
};
// The work folders named by the environment.
WorkFolders work_folders_from_environment();

// Creates the output folder (with parents) and, when no file is there, the terms list
// with DEFAULT_TERMS (its folder too when make_terms_folder says so). Throws Error when
// either cannot be created.
void ensure_work_folder(const WorkFolders& folders);
// Writes `text` (line ends made the platform's) as the terms list at `terms_file`: the
// file readable by its owner only (0600) and, where the folder has to be made, a folder
// only its owner can enter (0700), since the list holds the real names to be masked. The
// configuration folder, when it holds the list, is made private too. Replaces an
// existing list whole (a new file renamed over it). Throws Error when it cannot.
void save_terms_list(const std::filesystem::path& terms_file, std::u32string_view text);
// The user's terms in the terms list at `terms_file` (none when it does not exist).
// Throws Error when it cannot be read or is not valid UTF-8.
Terms load_terms(const std::filesystem::path& terms_file);

// The accepted extensions (lower case, with their dot), in the order the window lists them.
std::vector<std::string> supported_extensions();

// What became of one file of a run.
struct FileResult {
  std::filesystem::path input;                   // after NFC
  std::filesystem::path output;                  // the masked copy; empty when there is none
  std::string failure;                           // why it failed; empty when it did not
  bool skipped = false;                          // found in a folder, in no format this program reads
  std::map<std::u32string, std::size_t> counts;  // category word → pieces replaced (text formats)
  std::size_t pictures_blacked_out = 0;          // pictures whose found items' lines were blacked out
};

struct BatchResult {
  std::vector<std::filesystem::path> outputs;                              // in input order
  std::vector<std::pair<std::filesystem::path, std::string>> failures;    // (input after NFC, message)
  std::vector<FileResult> files;  // every file of the run, folders walked, in input order
  std::size_t skipped = 0;        // files skipped in folders
};

using ProgressFn = std::function<void(std::size_t index, std::size_t count, const std::string& file_name)>;
// Told each file of a run as it finishes (masked, failed, skipped or left unprocessed):
// its index among the run's files (folders walked) and what became of it.
using FinishedFn = std::function<void(std::size_t index, const FileResult& file)>;
// Whether a file of a run (its path as given, or as found in a folder) is masked with
// automatic detection even though the run's options ask for the configured terms only:
// the window's run over files whose findings the user has not confirmed.
using DetectFn = std::function<bool(const std::filesystem::path& input)>;

// The number of workers a run uses when none is asked for: one per core.
unsigned default_jobs();

// Why a file of a run that was stopped before it started was not processed.
inline constexpr const char* STOPPED_MESSAGE = "已停止，沒有處理";

// Masks `paths` with `terms` into the run's output folder (created with its parents),
// the run's inputs protected from being overwritten. A folder among `paths` stands for
// the files below it (expand_folders), their outputs in the mirrored tree. One pool of
// `jobs` threads (0: default_jobs()) works on the files, their PDF pages and their
// pictures, `jobs` things at once in all; the outputs are byte for byte those of one
// worker, in the "code" style too, and named alike: a name new to the run gets its code,
// and an output its name, only once every earlier file is done, so both follow the
// order of the files while the reading, detection and masking overlap. A file waiting
// for its turn lets the next one start in its place, so at most 2 × `jobs` files are
// held at a time. Each file's error is recorded and the run goes on; only a failure
// to create the output folder throws. The progress report is called as each file starts
// (from the worker's thread, one call at a time); a failing one never stops the run.
// Once the run's stop_requested is set no further file starts: the files under way
// finish, and every file not started is a failure with STOPPED_MESSAGE. `on_finished` is
// called as each file finishes, from the worker's thread, one call at a time; a failing
// one never stops the run. A file for which `detect` says so is masked as the command
// line masks it: the terms plus the names and addresses detected in it (the run's
// categories); its output name likewise.
BatchResult process_files(const std::vector<std::filesystem::path>& paths, const Terms& terms, Run& run,
                          const ProgressFn& on_file = nullptr, unsigned jobs = 0,
                          const FinishedFn& on_finished = nullptr, const DetectFn& detect = nullptr);

}  // namespace deid
