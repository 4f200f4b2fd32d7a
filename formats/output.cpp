#include "formats/output.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <random>
#include <set>

#include "base/error.h"
#include "base/paths.h"
#include "base/system_message.h"
#include "base/text.h"
#include "core/plan.h"
#include "formats/format_table.h"

#ifndef _WIN32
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

fs::path write_output(const fs::path& src, std::string_view name, Run& run, const OutputWriter& write) {
  const fs::path& folder = run.output_folder;
  const std::string safe = safe_file_name(name);
  const std::u32string u = from_utf8_lossy(safe);
  const auto [stem, ext] = split_extension(u);
  // A folder that went away (moved, deleted, a drive unplugged) is not made again: the
  // output would land where the user does not look for it.
  std::error_code exists_ec;
  if (!fs::is_directory(folder, exists_ec)) throw Error(folder_gone(folder));

  fs::path target;
  for (int n = 1;; ++n) {
    const std::string candidate =
        n == 1 ? safe : to_utf8(std::u32string(stem) + U" (" + from_utf8_lossy(std::to_string(n)) + U")" + std::u32string(ext));
    target = folder / path_from_utf8(candidate);
    if (same_file(target, src)) continue;
    if (run.claims.claim(target)) break;
  }

  static thread_local std::mt19937_64 rng{std::random_device{}()};
  const fs::path tmp = folder / (".deid-" + std::to_string(rng()) + ".tmp");
  try {
    write(tmp);
    std::error_code ec;
    fs::rename(tmp, target, ec);
    if (ec) throw Error("無法寫入輸出檔 " + path_utf8(target.filename()) + "：" + system_message(ec));
  } catch (...) {
    const std::string problem = folder_problem(src, folder);
    std::error_code ec;
    fs::remove(tmp, ec);
    run.claims.release(target);
    if (!problem.empty()) throw Error(problem);
    throw;
  }
  return target;
}

fs::path write_output(const fs::path& src, std::string_view name, Run& run, std::string_view bytes) {
  return write_output(src, name, run, [&](const fs::path& tmp) {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) throw Error("無法在輸出資料夾建立檔案：" + path_utf8(tmp.parent_path()));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) throw Error("寫入輸出檔失敗（磁碟已滿？）：" + path_utf8(tmp.parent_path()));
  });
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
  return write_output(src, masked_output_name(outbase, plan, run.options), run, write);
}

fs::path save_masked(const fs::path& src, std::string_view outbase, const Plan& plan, Run& run, std::string_view bytes) {
  return write_output(src, masked_output_name(outbase, plan, run.options), run, bytes);
}

}  // namespace deid
