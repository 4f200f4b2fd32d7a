#include "batch/walk.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/paths.h"
#include "base/system_message.h"
#include "formats/format_table.h"

namespace deid {

namespace fs = std::filesystem;

namespace {

// Whether `inner` is `outer` or below it (both canonical).
bool within(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i)
    if (i == inner.end() || *o != *i) return false;
  return true;
}

// Folders deeper than this below the folder given are not entered. Each level costs the
// entries below it a longer path to resolve, and a tree thousands of levels deep (made by a
// runaway script or a link loop copied as folders) would otherwise take minutes before the
// system refuses its paths.
constexpr int MAX_DEPTH = 100;

struct Walker {
  fs::path root;           // the folder given, canonical
  fs::path output_folder;  // canonical
  const FolderNamer& name_folder;
  std::map<fs::path, fs::path>& out_names;  // output folder (relative) → the folder it stands for
  std::set<fs::path> visited;               // folders walked, canonical
  std::vector<RunFile>& files;

  // The output folder of `folder` (canonical) below `parent_out`, unique for the run.
  fs::path out_folder_of(const fs::path& parent_out, const fs::path& folder, const std::string& name) {
    const std::string masked = name_folder(name);
    for (int n = 1;; ++n) {
      const fs::path candidate = parent_out / path_from_utf8(n == 1 ? masked : masked + " (" + std::to_string(n) + ")");
      const auto [it, fresh] = out_names.try_emplace(candidate, folder);
      if (fresh || it->second == folder) return candidate;
    }
  }

  void walk(const fs::path& folder, const fs::path& out, int depth) {
    visited.insert(canonical_or_lexical(folder));
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) {
      files.push_back({folder, out, false, "無法讀取資料夾：" + system_message(ec)});
      return;
    }
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
      return path_utf8(a.path().filename()) < path_utf8(b.path().filename());
    });
    for (const fs::directory_entry& e : entries) {
      const std::string name = path_utf8(e.path().filename());
      if (name.empty() || name.front() == '.') continue;  // hidden, and our own temporary files
      std::error_code kind_ec;
      const fs::path real = canonical_or_lexical(e.path());
      if (e.is_symlink(kind_ec) && !within(root, real)) continue;  // leads out of the folder given
      if (!output_folder.empty() && within(output_folder, real)) continue;  // the run's own outputs
      if (e.is_directory(kind_ec)) {
        if (visited.contains(real)) continue;  // a link back to a folder walked already
        if (depth + 1 > MAX_DEPTH) {
          files.push_back({e.path(), out, false,
                           "資料夾層數太多：超過 " + std::to_string(MAX_DEPTH) + " 層的資料夾沒有處理，請移到較淺的位置"});
          continue;
        }
        walk(e.path(), out_folder_of(out, real, name), depth + 1);
      } else {
        const bool readable = format_for(extension_of(e.path())) != nullptr;
        files.push_back({e.path(), out, !readable, {}});
      }
    }
  }
};

}  // namespace

std::vector<RunFile> expand_folders(const std::vector<fs::path>& paths, const fs::path& output_folder,
                                    const FolderNamer& name_folder) {
  std::vector<RunFile> files;
  std::map<fs::path, fs::path> out_names;
  const fs::path out = output_folder.empty() ? fs::path() : canonical_or_lexical(output_folder);
  for (const fs::path& p : paths) {
    std::error_code ec;
    if (!fs::is_directory(p, ec)) {
      files.push_back({p, {}, false, {}});
      continue;
    }
    const fs::path root = canonical_or_lexical(p);
    std::string name = path_utf8(root.filename());
    if (name.empty()) name = "_";  // the root of a drive
    Walker walker{root, out, name_folder, out_names, {}, files};
    if (!out.empty() && within(out, root)) continue;  // the output folder itself, or a folder inside it
    walker.walk(p, walker.out_folder_of({}, root, name), 0);
  }
  return files;
}

}  // namespace deid
