// The engine's process-wide folders. Computed once at engine start-up (after the
// launcher has set its environment defaults); OUTDIR and WORKDIR change only when a run
// names its own output folder. Only the processing thread writes them, and never while
// a scan depends on them (scans read none of them).
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace deid {

extern std::filesystem::path BUNDLE;      // folder of the running executable
extern std::filesystem::path WORKDIR;     // $DEID_OUT, else <desktop>/去識別完成
extern std::filesystem::path OUTDIR;      // where every handler writes its output
extern std::filesystem::path TERMS_FILE;  // $DEID_TERMS, else WORKDIR/要遮蓋清單.txt

// Computes the four settings from the environment; later calls do nothing.
void init_folders();
// The user's desktop folder (on Windows the registry's, possibly redirected; else ~/Desktop).
std::filesystem::path _desktop_dir();
// The folder that holds the running executable.
std::filesystem::path executable_dir();
// The packaged program's resource folder: <prefix>/share/deid beside <prefix>/bin of the
// running executable; nothing in a development build, which has no such folder.
std::optional<std::filesystem::path> packaged_resource_dir();
// The value of an environment variable, or "" when unset.
std::string env_or_empty(const char* name);

}  // namespace deid
