// Where recognition finds its trained data, and the process-wide conditions it runs
// under. Tesseract is linked as a library, so only the data folder is located (no engine
// program); the folder found is handed to every engine and published as TESSDATA_PREFIX.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "base/folders.h"

namespace deid {


// The inputs of the data-folder rules, so they can be decided without the process state.
struct TessdataPlaces {
  std::string deid_tessdata;                           // $DEID_TESSDATA ("" when unset)
  std::optional<std::filesystem::path> resource_dir;   // packaged runs only
  std::filesystem::path program_dir;                   // the running executable's folder
};
// The data folder the rules choose, in order: DEID_TESSDATA when set (whatever it names,
// and then no other rule is tried); resource/tesseract/tessdata; program/tessdata;
// program/../tessdata. Nothing when no rule finds an existing folder.
std::optional<std::filesystem::path> tessdata_folder(const TessdataPlaces& places);

// Applies the data-folder rules to the process: when they choose a folder, sets
// TESSDATA_PREFIX to it (written only when it differs, under a lock, so overlapping calls
// are safe). Returns the data path to give the engine: that folder, or "" for the
// engine's own default. Also silences Tesseract's diagnostics once. Never throws.
std::string setup_tesseract();

// Tesseract's OpenMP threads make one recognition several times slower on small
// machines, and OpenMP reads OMP_THREAD_LIMIT only when the process starts. When the
// variable is unset or empty, this sets it to 1 and re-executes the running program with
// the same arguments (`argv` as given to main, null-terminated); it returns only when no
// re-execution happened (the variable was set already, or exec failed). Call it first in
// main, before any thread exists. On Windows it does nothing.
void run_single_threaded(char** argv);

}  // namespace deid
