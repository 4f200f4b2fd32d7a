// A window under test: built with recording hooks in a fresh temporary folder, with
// helpers to make files, wait for the UI queue and read what the window shows.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QThread>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/paths.h"
#include "core/options.h"
#include "gui/look.h"
#include "gui/main_window.h"
#include "tests/support/files.h"

namespace gui_test {

namespace fs = std::filesystem;
using deid::gui::BoxKind;
using deid::gui::MainWindow;

using testfiles::read_bytes;
using testfiles::write_bytes;

// Short names for the UTF-8 text of paths and of Qt strings, which the tests compare often.
inline fs::path U8(std::string_view s) { return deid::path_from_utf8(s); }
inline std::string S(const fs::path& p) { return deid::path_utf8(p); }
inline std::string S(const QString& s) { return deid::gui::u8(s); }

// A message box as the window asked for it.
struct Box {
  BoxKind kind;
  std::string title, text;
};

// Sets an environment variable (or removes it) for the life of the guard.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

class WindowTest : public ::testing::Test {
 protected:
  fs::path tmp;
  std::vector<Box> boxes;
  deid::gui::Hooks hooks;
  std::unique_ptr<MainWindow> win;
  std::optional<EnvGuard> config, terms;
  std::vector<std::string> questions;  // the yes/no questions asked, answered yes

  void SetUp() override {
    std::string templ = S(fs::temp_directory_path() / "deid-gui-XXXXXX");
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    tmp = U8(templ);
    config.emplace("XDG_CONFIG_HOME", S(tmp / "config").c_str());  // the error log lands in tmp/config/deid
    terms.emplace("DEID_TERMS", nullptr);                           // the terms list too
    hooks.show_box = [this](BoxKind k, const QString& title, const QString& text) {
      boxes.push_back({k, S(title), S(text)});
    };
    hooks.ask = [this](const QString& title, const QString&) {
      questions.push_back(S(title));
      return true;
    };
  }
  void TearDown() override {
    win.reset();
    terms.reset();
    config.reset();
    std::error_code ec;
    fs::remove_all(tmp, ec);
  }

  // Builds the window with the hooks as they stand; its output folder is tmp/out.
  MainWindow& open() {
    win = std::make_unique<MainWindow>(hooks);
    win->state().out_dir->set(tmp / "out");
    win->refresh_out();
    return *win;
  }

  fs::path file(std::string_view rel, std::string_view content = "內容\n") {
    const fs::path p = tmp / U8(rel);
    write_bytes(p, content);
    return p;
  }

  // Runs the event loop (and with it the UI queue) until `done` holds or time runs out.
  static bool wait_until(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(2);
    }
    return true;
  }

  // The status line as the user reads it (its emoji are drawn larger through rich text).
  std::string status() const { return S(win->w.status->property("plain").toString()); }

  // Scans the listed files with the window's scan and waits for it to end; the boxes it
  // opened are dropped.
  void scan_all() {
    win->do_scan();
    ASSERT_TRUE(wait_until([&] { return !win->state().scanning; }, std::chrono::minutes(5)));
    boxes.clear();
  }

  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (int i = 0; i < win->w.file_list->count(); ++i) out.push_back(S(win->w.file_list->item(i)->text()));
    return out;
  }

  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const fs::path& p : win->state().files) out.push_back(S(p));
    return out;
  }
};

}  // namespace gui_test
