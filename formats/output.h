// Writing outputs into the run's folder. An output is written to a temporary file in
// that folder and renamed into place, so a failure never leaves a half-written output.
// An output never replaces a file: not the run's inputs, not its other outputs, not
// anything already in the folder (an earlier run's output, the user's own files), nor
// one that another process places meanwhile. A clashing name gets " (2)", " (3)" ...
// before its extension; the rename itself refuses a taken name, so two processes never
// both take one.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/plan_types.h"
#include "core/run.h"

namespace deid {

using OutputWriter = std::function<void(const std::filesystem::path& tmp)>;

// `name` (UTF-8) made safe as one file name: path separators and control characters
// become "_", a name of only dots becomes "_", and it is shortened at a character
// boundary to fit in 240 bytes (its extension kept).
std::string safe_file_name(std::string_view name);

// Writes an output named `name` (UTF-8, made safe) for the input `src` into the run's
// folder, claiming its name for the run: `write` fills the temporary file whose path it
// is given; `check`, when given, reads it back and throws when it must not be placed;
// the file is then renamed into place. Returns the final path; in a run whose files are
// masked at once (run.claims.defers()), the renaming is handed to the run for the file's
// turn (OutputClaims::defer) and the temporary file's path is returned, which the run
// replaces by the final one. Throws Error
// (the temporary file removed, the name given back) on failure; when the folder is the
// cause, the message says so whatever the writer reported: the folder is gone (it is not
// made again), cannot be written to, or its disk is full.
std::filesystem::path write_output(const std::filesystem::path& src, std::string_view name, Run& run,
                                   const OutputWriter& write, const OutputWriter& check = {});
// The same, for content that is already in memory.
std::filesystem::path write_output(const std::filesystem::path& src, std::string_view name, Run& run,
                                   std::string_view bytes, const OutputWriter& check = {});

// The common end of every mask handler: the output is named after `outbase` (the input's
// file name, UTF-8) with its format's output extension, names masked by `plan` when the
// run masks file names, and written by write_output. Before it is placed it is read back
// (formats/verify.h): an output that does not open, a PDF whose page count differs from
// its input's, or one in which an item of `plan` or of the run's found items still
// stands is never placed, and Error says so. The check has no switch.
std::filesystem::path save_masked(const std::filesystem::path& src, std::string_view outbase, const Plan& plan,
                                  Run& run, const OutputWriter& write);
std::filesystem::path save_masked(const std::filesystem::path& src, std::string_view outbase, const Plan& plan,
                                  Run& run, std::string_view bytes);

}  // namespace deid
