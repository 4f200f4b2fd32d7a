// Writing outputs into OUTDIR. An output is written to a temporary file in OUTDIR and
// renamed into place, so a failure never leaves a half-written output. A run's inputs
// and the outputs it has already written are never overwritten: a clashing name gets
// " (2)", " (3)" ... before its extension.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace deid {

// Starts a run: forgets the outputs of the previous run and protects `inputs`.
void begin_output_run(const std::vector<std::filesystem::path>& inputs);

// `name` (UTF-8) made safe as one file name: path separators and control characters
// become "_", a name of only dots becomes "_", and it is shortened at a character
// boundary to fit in 240 bytes (its extension kept).
std::string safe_file_name(std::string_view name);

// Writes an output named `name` (UTF-8, made safe) for the input `src` into OUTDIR:
// `write` fills the temporary file whose path it is given; the file is then renamed into
// place. Returns the final path. Throws Error (the temporary file removed) on failure;
// when the folder is the cause, the message says so whatever the writer reported: the
// folder is gone (it is not made again), cannot be written to, or its disk is full.
std::filesystem::path write_output(const std::filesystem::path& src, std::string_view name,
                                   const std::function<void(const std::filesystem::path& tmp)>& write);
// The same, for content that is already in memory.
std::filesystem::path write_output(const std::filesystem::path& src, std::string_view name, std::string_view bytes);

}  // namespace deid
