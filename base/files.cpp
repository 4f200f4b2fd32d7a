#include "base/files.h"

#include <fstream>

#include "base/error.h"
#include "base/paths.h"
#include "base/system_message.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace deid {

namespace fs = std::filesystem;

namespace {

constexpr const char* NOT_REGULAR = "這不是一般檔案（是管線、裝置或通訊端），無法處理";

std::string cannot_read(const std::error_code& ec) { return "無法讀取檔案：" + system_message(ec); }

#ifndef _WIN32
// Closes its descriptor on every path.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};
#endif

}  // namespace

void require_regular_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);  // follows symbolic links
  switch (st.type()) {
    case fs::file_type::regular:
      return;
    case fs::file_type::not_found:
      throw Error("找不到檔案");
    case fs::file_type::directory:
      throw Error("這是資料夾，不是檔案");
    case fs::file_type::none:
    case fs::file_type::unknown:
      if (ec) throw Error(cannot_read(ec));
      [[fallthrough]];
    default:
      throw Error(NOT_REGULAR);
  }
}

std::string read_file_bytes(const fs::path& path) {
  require_regular_file(path);
#ifdef _WIN32
  std::ifstream f(path, std::ios::binary);
  if (!f) throw Error("無法讀取檔案（權限不足？）");
  // Read in one piece of the file's size (no growing copies); a file that is longer
  // than it said (still being written) is read to its end. Running out of memory is not
  // a read error: std::bad_alloc goes to the caller, which says the file is too large.
  std::string bytes;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(f.gcount()));
  }
  if (!f.bad() && !f.eof()) {
    char more[1 << 16];
    while (f.read(more, sizeof more) || f.gcount() > 0) bytes.append(more, static_cast<std::size_t>(f.gcount()));
  }
  if (f.bad()) throw Error("讀取檔案時發生錯誤");
  return bytes;
#else
  // O_NONBLOCK: a pipe put in the file's place after the check above still never
  // blocks the open; fstat then refuses it.
  FileDescriptor file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (file.fd < 0) throw Error(cannot_read(std::error_code(errno, std::generic_category())));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) throw Error(cannot_read(std::error_code(errno, std::generic_category())));
  if (S_ISDIR(st.st_mode)) throw Error("這是資料夾，不是檔案");
  if (!S_ISREG(st.st_mode)) throw Error(NOT_REGULAR);
  std::string bytes;
  if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(file.fd, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      throw Error("讀取檔案時發生錯誤：" + system_message(errno));
    }
  }
  return bytes;
#endif
}

void make_private_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec))
    throw Error("無法建立資料夾 " + path_utf8(folder) + (ec ? "：" + system_message(ec) : std::string()));
#ifndef _WIN32
  if (::chmod(folder.c_str(), 0700) != 0)
    throw Error("無法設定資料夾的權限 " + path_utf8(folder) + "：" + system_message(std::error_code(errno, std::generic_category())));
#endif
}

void write_private_file(const fs::path& path, std::string_view bytes, bool append) {
#ifndef _WIN32
  const auto failed = [&] {
    return Error("無法寫入 " + path_utf8(path) + "：" + system_message(std::error_code(errno, std::generic_category())));
  };
  FileDescriptor file;
  file.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC), 0600);
  if (file.fd < 0 || ::fchmod(file.fd, 0600) != 0) throw failed();
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw failed();
    done += static_cast<std::size_t>(n);
  }
  if (::close(file.fd) != 0) {
    file.fd = -1;
    throw failed();
  }
  file.fd = -1;
#else
  std::ofstream f(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) throw Error("無法寫入 " + path_utf8(path));
#endif
}

}  // namespace deid
