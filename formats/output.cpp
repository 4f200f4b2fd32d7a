#include "formats/output.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <random>
#include <set>

#include "base/cleanup.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/system_message.h"
#include "base/text.h"
#include "core/plan.h"
#include "core/survivors.h"
#include "formats/format_table.h"
#include "formats/verify.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#endif

namespace deid {

namespace fs = std::filesystem;

namespace {

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

std::string folder_gone(const fs::path& folder) { return "輸出資料夾不見了（可能已被移動或刪除）：" + path_utf8(folder); }

// When writing the output of `src` into `folder` failed because of the folder itself, the
// message that says so (the writers' own messages speak of zip, PDF or stream errors);
// empty otherwise. Called while the failed temporary file is still there: a writer that
// ran out of space has usually filled the disk with it. A writer that removes its own
// partial file (libzip does) leaves some space, but less than the output needed; an
// output is taken to be about as big as its input, so a folder with less room than the
// input (and never less than 1 MiB) counts as full.
std::string folder_problem(const fs::path& src, const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return folder_gone(folder);
#ifndef _WIN32
  if (::access(folder.c_str(), W_OK) != 0) return "無法寫入輸出資料夾（唯讀或沒有寫入權限）：" + path_utf8(folder);
#endif
  const fs::space_info space = fs::space(folder, ec);
  if (ec) return {};
  std::uintmax_t room = std::uintmax_t{1} << 20;
  const std::uintmax_t input = fs::file_size(src, ec);
  if (!ec) room = std::max(room, input);
  if (space.available < room) return "磁碟空間不足，無法寫入輸出檔：" + path_utf8(folder);
  return {};
}

// Renames `tmp` to `target` unless `target` exists; 0 when done, else the error number
// (EEXIST: the name is taken). Atomic: of two processes placing one name, one gets EEXIST.
int place_without_replacing(const fs::path& tmp, const fs::path& target) {
#ifdef _WIN32
  if (MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;  // no MOVEFILE_REPLACE_EXISTING
  const DWORD e = GetLastError();
  return e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS ? EEXIST : EIO;
#else
#if defined(__linux__)
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#elif defined(__APPLE__)
  if (::renamex_np(tmp.c_str(), target.c_str(), RENAME_EXCL) == 0) return 0;
  if (errno != EINVAL && errno != ENOTSUP) return errno;
#endif
  // A file system without an exclusive rename: a hard link fails alike on a taken name.
  if (::link(tmp.c_str(), target.c_str()) == 0) {
    ::unlink(tmp.c_str());
    return 0;
  }
  if (errno == EEXIST || (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK))
    return errno;
  // Nor hard links (some network and FAT drives): the name is taken by creating it
  // exclusively, then the output is renamed over that empty file of its own.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  ::close(fd);
  if (::rename(tmp.c_str(), target.c_str()) == 0) return 0;
  const int error = errno;
  ::unlink(target.c_str());
  return error;
#endif
}

}  // namespace

std::string safe_file_name(std::string_view name) {
  std::u32string n = from_utf8_lossy(name);
  for (char32_t& c : n)
    if (c == U'/' || c == U'\\' || c < 0x20 || c == 0x7F) c = U'_';
#ifdef _WIN32
  for (char32_t& c : n)
    if (std::u32string_view(U":*?\"<>|").find(c) != std::u32string_view::npos) c = U'_';
#endif
  if (n.find_first_not_of(U'.') == std::u32string::npos) n = U"_" + n;
  constexpr std::size_t LIMIT = 240;  // bytes; leaves room for " (NN)" under the usual 255
  std::string out = to_utf8(n);
  if (out.size() <= LIMIT) return out;
  const auto [stem, ext] = split_extension(n);
  std::u32string s(stem);
  const std::string e = to_utf8(ext).substr(0, 40);
  while (!s.empty() && to_utf8(s).size() + e.size() > LIMIT) s.pop_back();
  return to_utf8(s) + e;
}

namespace {

// Removes a temporary output that will not be placed.
void discard_output(const fs::path& tmp) {
  std::error_code ec;
  fs::remove(tmp, ec);
  forget_pending_output(tmp);
}

// Called while handling a failure to write or place `tmp`: removes it and throws again,
// a problem of the output folder (gone, full, read-only) first, as the failure at hand
// is usually its consequence.
[[noreturn]] void fail_output(const fs::path& src, const fs::path& folder, const fs::path& tmp) {
  const std::string problem = folder_problem(src, folder);
  discard_output(tmp);
  if (!problem.empty()) throw Error(problem);
  throw;
}

// Places the written temporary file `tmp` under the first free name of `safe` in
// `folder`: one the run has not taken and no file in the folder has. The file system
// decides, in the one step that places the output, so a file that appears meanwhile
// (another run, another process) is never replaced. On failure the temporary file goes.
fs::path place_output(const fs::path& src, const fs::path& folder, const std::string& safe, const fs::path& tmp,
                      OutputClaims& claims) {
  const std::u32string u = from_utf8_lossy(safe);
  const auto [stem, ext] = split_extension(u);
  fs::path target;
  try {
    for (int n = 1;; ++n) {
      const std::string candidate =
          n == 1 ? safe
                 : to_utf8(std::u32string(stem) + U" (" + from_utf8_lossy(std::to_string(n)) + U")" + std::u32string(ext));
      target = folder / path_from_utf8(candidate);
      if (same_file(target, src) || !claims.claim(target)) continue;
      if (stopping()) throw Error("程式正在結束，未處理");
      const int error = place_without_replacing(tmp, target);
      if (error == 0) break;
      if (error == EEXIST) continue;  // taken on disk; it stays claimed
      claims.release(target);
      target.clear();
      throw Error("無法寫入輸出檔 " + candidate + "：" + std::generic_category().message(error));
    }
  } catch (...) {
    fail_output(src, folder, tmp);
  }
  forget_pending_output(tmp);
  return target;
}

}  // namespace

fs::path write_output(const fs::path& src, std::string_view name, Run& run, const OutputWriter& write,
                      const OutputWriter& check) {
  const fs::path& folder = run.output_folder;
  const std::string safe = safe_file_name(name);
  // A folder that went away (moved, deleted, a drive unplugged) is not made again: the
  // output would land where the user does not look for it.
  std::error_code exists_ec;
  if (!fs::is_directory(folder, exists_ec)) throw Error(folder_gone(folder));

  static thread_local std::mt19937_64 rng{std::random_device{}()};
  const fs::path tmp = folder / (".deid-" + std::to_string(rng()) + ".tmp");
  register_pending_output(tmp);  // removed, should the process be stopped meanwhile
  try {
    write(tmp);
    if (check) check(tmp);
  } catch (...) {
    fail_output(src, folder, tmp);
  }
  if (run.claims.defers()) {
    // The name is taken in the file's turn, which may be a while off (a slow file
    // before it): the run does it then, and this worker goes on with the next file.
    auto claims = std::make_shared<OutputClaims>(run.claims.copy());
    run.claims.defer({[src, folder, safe, tmp, claims] { return place_output(src, folder, safe, tmp, *claims); },
                      [tmp] { discard_output(tmp); }});
    return tmp;
  }
  return place_output(src, folder, safe, tmp, run.claims);
}

namespace {
// A writer of bytes already in memory.
OutputWriter bytes_writer(std::string_view bytes) {
  return [bytes](const fs::path& tmp) {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) throw Error("無法在輸出資料夾建立檔案：" + path_utf8(tmp.parent_path()));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) throw Error("寫入輸出檔失敗（磁碟已滿？）：" + path_utf8(tmp.parent_path()));
  };
}
}  // namespace

fs::path write_output(const fs::path& src, std::string_view name, Run& run, std::string_view bytes,
                      const OutputWriter& check) {
  return write_output(src, name, run, bytes_writer(bytes), check);
}

namespace {
// The output's name: `outbase` with its format's output extension, names masked.
std::string masked_output_name(std::string_view outbase, const Plan& plan, const Options& options) {
  std::u32string name = from_utf8_lossy(outbase);
  const Format* format = format_for(extension_of(path_from_utf8(outbase)));
  if (format != nullptr && !format->output_extension.empty())
    name = std::u32string(split_extension(name).first) + from_utf8_lossy(format->output_extension);
  return to_utf8(masked_file_name(name, plan, options));
}
}  // namespace

fs::path save_masked(const fs::path& src, std::string_view outbase, const Plan& plan, Run& run, const OutputWriter& write) {
  const std::string name = masked_output_name(outbase, plan, run.options);
  const std::string extension = to_utf8(split_extension(from_utf8_lossy(name)).second);
  std::string lower = extension;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return write_output(src, name, run, write, [&](const fs::path& tmp) {
    // Made once the output is written: a writer may mask as it writes, finding items.
    verify_output(tmp, lower, src, SurvivorSearch(plan, run));
  });
}

fs::path save_masked(const fs::path& src, std::string_view outbase, const Plan& plan, Run& run, std::string_view bytes) {
  return save_masked(src, outbase, plan, run, bytes_writer(bytes));
}

}  // namespace deid
