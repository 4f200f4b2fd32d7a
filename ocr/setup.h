// Where recognition finds its trained data, and the process-wide conditions it runs
// under. Tesseract runs in this process (a module loaded on first use), so only the data
// folder is located (no engine program); the folder found is handed to every engine.
// Nothing here writes the environment but limit_recognition_threads, which runs before
// any thread exists: worker threads read the environment while others run.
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

// The data path to give the engine under the data-folder rules of this process: the
// folder they choose, or "" for the engine's own default (TESSDATA_PREFIX, then its
// built-in folder). Reads the environment, never writes it. Never throws.
std::string setup_tesseract();

// Tesseract's OpenMP threads make one recognition several times slower on small
// machines (two recognitions side by side fight over the cores), and OpenMP reads
// OMP_THREAD_LIMIT only when it is loaded. It is loaded with the engine module, on the
// first recognition; this sets the variable to 1 when it is unset or empty, so that
// recognitions, in this process and in its children, run on one thread each. Call it
// first in main, before any thread exists (it writes the environment).
void limit_recognition_threads();

}  // namespace deid
