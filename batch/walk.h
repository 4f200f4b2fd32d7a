// The files of a run: the paths given, with every folder among them walked. A folder is
// walked depth first in name order, so a run over a folder always takes its files in the
// same order and a parallel run can hand out codes in that order. Each file carries the
// folder below the output folder where its output goes: the input tree mirrored, folder
// names masked like file names.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace deid {

// One file of a run.
struct RunFile {
  std::filesystem::path input;      // as given, or as found in a folder
  std::filesystem::path out_folder;  // below the run's output folder; empty: the output folder itself
  bool skipped = false;              // found in a folder in no format this program reads: skipped, not failed
  std::string failure;               // a folder that could not be read: the file stands for it, failed
};

// What a folder name becomes in the output tree (the name is never empty).
using FolderNamer = std::function<std::string(const std::string& name_utf8)>;

// The files of `paths`, in the order given: a path that names a folder stands for every
// file below it, its own name the top of its output tree. Hidden entries (names starting
// with "."), `output_folder` and what is below it, and symbolic links that lead out of
// the folder given are left out; a link inside it is followed once. Two folders whose
// names come out the same get " (2)", " (3)" … so their files never mix. An empty
// `output_folder` leaves nothing out for being an output. A folder more than 100 levels
// below the folder given is not entered: it becomes a failed entry. Anything that
// is not a folder is passed on as a file, whatever it is. Never throws for a folder that
// cannot be read: it becomes a failed entry.
std::vector<RunFile> expand_folders(const std::vector<std::filesystem::path>& paths,
                                    const std::filesystem::path& output_folder, const FolderNamer& name_folder);

}  // namespace deid
