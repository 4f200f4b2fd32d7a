// The system's reasons in the user's language, and the files a reader refuses before it
// could block on them.
#include "base/system_message.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>

#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// No English of the C library: every letter of its texts is ASCII, every one of ours
// is not (a path or a code may follow).
bool has_ascii_word(const std::string& s) {
  // Two ASCII letters in a row count as a word. A lone Latin letter in a path or code passes, but
  // any English word fails.
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (std::isalpha(static_cast<unsigned char>(s[i])) && std::isalpha(static_cast<unsigned char>(s[i + 1]))) return true;
  return false;
}

TEST(SystemMessage, NamesTheCommonReasonsInChinese) {
  const std::vector<std::pair<int, std::string>> cases = {
      {ENOENT, "找不到檔案或資料夾"},
      {EACCES, "沒有權限"},
      {EPERM, "不允許這項操作（沒有權限）"},
      {ENOTDIR, "路徑中有一段不是資料夾"},
      {EISDIR, "這是資料夾，不是檔案"},
      {ENOSPC, "磁碟空間不足"},
      {EROFS, "磁碟是唯讀的"},
      {EEXIST, "已有同名的檔案或資料夾"},
      {ENAMETOOLONG, "檔名或路徑太長"},
      {ELOOP, "捷徑（符號連結）層數太多或互相指向"},
      {EMFILE, "同時開啟的檔案太多"},
      {EIO, "讀寫磁碟時發生錯誤（磁碟可能損壞或已拔除）"},
      {EBUSY, "檔案或裝置正被其他程式使用"},
      {ETXTBSY, "檔案正被其他程式使用"},
      {ENOEXEC, "不是可以執行的程式"},
  };
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(deid::system_message(code), text) << code;
    // The same reason in either category a library reports it in.
    EXPECT_EQ(deid::system_message(std::error_code(code, std::system_category())), text) << code;
    EXPECT_EQ(deid::system_message(std::make_error_code(static_cast<std::errc>(code))), text) << code;
  }
}

TEST(SystemMessage, AnUnknownReasonGivesItsCodeAndNoEnglish) {
  // EDOM has no text of its own here, so the fallback puts the number into a Chinese sentence.
  const std::string m = deid::system_message(EDOM);
  EXPECT_EQ(m, "系統錯誤（代碼 " + std::to_string(EDOM) + "）");
  EXPECT_FALSE(has_ascii_word(m)) << m;
}

TEST(UserMessage, ShowsNoTypeNameAndNoEnglishReason) {
  const fs::path path = deid::path_from_utf8("/資料/個案.txt");
  const std::error_code enotdir(ENOTDIR, std::generic_category());
  struct Case {
    std::string what;
    std::function<void()> thrower;
    std::string expected;
  };
  // deid::Error passes through unchanged. A filesystem_error gives its code's reason and its path,
  // without the English what(). A system_error gives only the reason, and bad_alloc gives a fixed
  // text. Any other exception gets a prefix before its what(), or the prefix alone when what() is
  // empty.
  const std::vector<Case> cases = {
      {"our own error as it is", [] { throw deid::Error("磁碟空間不足，無法寫入輸出檔：/out"); },
       "磁碟空間不足，無法寫入輸出檔：/out"},
      {"a file system error: its reason and its path",
       [&] { throw fs::filesystem_error("cannot create directories", path, enotdir); },
       "路徑中有一段不是資料夾：/資料/個案.txt"},
      {"a system error", [&] { throw std::system_error(std::error_code(EACCES, std::generic_category()), "open"); },
       "沒有權限"},
      {"out of memory", [] { throw std::bad_alloc(); }, "記憶體不足，無法處理"},
      {"anything else", [] { throw std::out_of_range("vector::at"); }, "未預期的錯誤：vector::at"},
      {"anything else without a text", [] { throw std::runtime_error(""); }, "未預期的錯誤"},
  };
  for (const Case& c : cases) {
    try {
      c.thrower();
      // Reached only if the thrower returned without throwing.
      ADD_FAILURE() << c.what;
    } catch (const std::exception& e) {
      EXPECT_EQ(deid::user_message(e), c.expected) << c.what;
    }
  }
}

// ---------------------------------------------------------------- files that are not files

class NotRegular : public ::testing::Test {
 protected:
  deid::TempFolder dir{"deid-files-test"};
  fs::path at(const char* name) const { return dir.path() / name; }
};

// The message a read fails with, reached within 10 seconds (a blocked read never is).
std::string read_failure(const fs::path& p) {
  // The read runs on another thread, so a read that blocks, as opening a FIFO without a writer
  // does, shows up as the 10-second wait running out instead of hanging the test.
  auto done = std::async(std::launch::async, [p]() -> std::string {
    try {
      deid::read_file_bytes(p);
      return "(no error)";
    } catch (const deid::Error& e) {
      return e.what();
    }
  });
  if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Opening the path for writing gives a blocked FIFO reader its writer, so done.get() below can
    // return.
    std::ofstream(p, std::ios::binary) << "x";  // lets the blocked open go on, so the test can end
    ADD_FAILURE() << p << ": the read blocked";
  }
  return done.get();
}

TEST_F(NotRegular, PipesDevicesSocketsAndFoldersAreRefusedWithoutBlocking) {
  // Every name ends in .txt, so the extension cannot be what gets them refused.
  ASSERT_EQ(::mkfifo(at("fifo.txt").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", at("null.txt"));
  fs::create_symlink(at("fifo.txt"), at("link-to-fifo.txt"));
  fs::create_directory(at("folder.txt"));
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string socket_path = at("socket.txt").string();
  // sun_path is a fixed array. copy writes no terminating zero, so the path must be shorter than
  // the array to keep the zero that addr{} already put there.
  ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
  socket_path.copy(addr.sun_path, socket_path.size());
  // bind creates the socket file at that path.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string not_regular = "這不是一般檔案（是管線、裝置或通訊端），無法處理";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"fifo.txt", not_regular},     {"null.txt", not_regular},    {"link-to-fifo.txt", not_regular},
      {"socket.txt", not_regular},   {"folder.txt", "這是資料夾，不是檔案"}, {"missing.txt", "找不到檔案"},
  };
  // read_file_bytes and require_regular_file must refuse each path with the same message,
  // including the missing file.
  for (const auto& [name, message] : cases) {
    EXPECT_EQ(read_failure(at(name)), message) << name;
    try {
      deid::require_regular_file(at(name));
      ADD_FAILURE() << name << " passed";
    } catch (const deid::Error& e) {
      EXPECT_EQ(std::string(e.what()), message) << name;
    }
  }
  ::close(s);
}

TEST_F(NotRegular, ARegularFileAndALinkToOneAreRead) {
  std::ofstream(at("a.txt"), std::ios::binary) << "王小明\n";
  fs::create_symlink(at("a.txt"), at("link.txt"));
  std::ofstream(at("empty.txt"), std::ios::binary).flush();
  EXPECT_EQ(deid::read_file_bytes(at("a.txt")), "王小明\n");
  // A link to a regular file is followed and read like the file itself. An empty file reads as
  // empty bytes.
  EXPECT_EQ(deid::read_file_bytes(at("link.txt")), "王小明\n");
  EXPECT_EQ(deid::read_file_bytes(at("empty.txt")), "");
}

TEST_F(NotRegular, AFileWithoutReadPermissionSaysSoInChinese) {
  // root ignores permission bits, so this check cannot fail the way it should.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::ofstream(at("secret.txt"), std::ios::binary) << "王小明";
  fs::permissions(at("secret.txt"), fs::perms::none);
  // read_file_bytes puts a text saying it could not read the file before the system's reason.
  EXPECT_EQ(read_failure(at("secret.txt")), "無法讀取檔案：沒有權限");
}

}  // namespace
