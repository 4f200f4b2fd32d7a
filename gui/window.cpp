// run_window: checks that a display can be opened, starts the toolkit, builds the main
// window with the preloaded files and runs the event loop. Qt ends the process when its
// platform plugin cannot start, so the check comes first and turns that case into an
// Error, which sends the launcher to its command-line fallback.
#include "gui/window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "base/cleanup.h"
#include "base/error.h"
#include "base/folders.h"
#include "base/paths.h"
#include "gui/main_window.h"
#include "gui/picture.h"
#include "gui/platform.h"
#include "gui/shot.h"

#if !defined(_WIN32) && !defined(__APPLE__)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace deid {

namespace fs = std::filesystem;

namespace {

#if !defined(_WIN32) && !defined(__APPLE__)

// Whether an X display named like ":0", ":1.0" or "unix:0" accepts connections. Other
// names (a host, a socket path) are left to the toolkit.
bool x_display_reachable(const std::string& display) {
  if (display.empty()) return false;
  std::string d = display.rfind("unix:", 0) == 0 ? display.substr(4) : display;
  if (d.size() < 2 || d[0] != ':') return true;
  const std::string number = d.substr(1, d.find('.') == std::string::npos ? std::string::npos : d.find('.') - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return true;
  const std::string path = "/tmp/.X11-unix/X" + number;
  for (const bool abstract : {true, false}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;  // an abstract name starts with a NUL byte
    path.copy(addr.sun_path + offset, sizeof addr.sun_path - offset - 1);
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    ::close(fd);
    if (ok) return true;
  }
  return false;
}

// Whether a platform plugin file whose name starts with "libq" + `stem` can be found
// where the toolkit looks for it.
bool platform_plugin_present(const std::string& stem) {
  QStringList dirs;
  const auto add_list = [&](const char* var, const QString& suffix) {
    for (const QString& d : QString::fromLocal8Bit(qgetenv(var)).split(QDir::listSeparator(), Qt::SkipEmptyParts))
      dirs << d + suffix;
  };
  add_list("QT_QPA_PLATFORM_PLUGIN_PATH", QString());
  add_list("QT_PLUGIN_PATH", QStringLiteral("/platforms"));
  dirs << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
  dirs << QString::fromStdString((executable_dir() / "platforms").string());
  const QString prefix = QStringLiteral("libq") + QString::fromStdString(stem);
  for (const QString& d : dirs)
    for (const QFileInfo& f : QDir(d).entryInfoList({prefix + QStringLiteral("*.so")}, QDir::Files))
      if (f.fileName() == prefix + QStringLiteral(".so") || stem == "wayland") return true;
  return false;
}

bool platform_usable(const std::string& name) {
  if (name == "xcb") return x_display_reachable(env_or_empty("DISPLAY")) && platform_plugin_present("xcb");
  if (name.rfind("wayland", 0) == 0)
    return !env_or_empty("WAYLAND_DISPLAY").empty() && platform_plugin_present("wayland");
  return platform_plugin_present(name);
}

void check_display() {
  const std::string requested = env_or_empty("QT_QPA_PLATFORM");
  if (requested.empty()) {
    if (platform_usable("xcb") || platform_usable("wayland")) return;
    throw Error(env_or_empty("DISPLAY").empty() && env_or_empty("WAYLAND_DISPLAY").empty()
                    ? "無法開啟視窗：沒有顯示器（DISPLAY 與 WAYLAND_DISPLAY 都沒有設定）"
                    : "無法開啟視窗：連不上顯示器 " + env_or_empty("DISPLAY") + env_or_empty("WAYLAND_DISPLAY"));
  }
  // "name:options;fallback:options": any usable entry will do.
  std::size_t start = 0;
  while (start <= requested.size()) {
    const std::size_t end = std::min(requested.find(';', start), requested.size());
    const std::string entry = requested.substr(start, end - start);
    const std::string name = entry.substr(0, entry.find(':'));
    if (!name.empty() && platform_usable(name)) return;
    start = end + 1;
  }
  throw Error("無法開啟視窗：QT_QPA_PLATFORM=" + requested + " 無法使用");
}

#else

void check_display() {}

#endif

}  // namespace

void run_window(const std::vector<std::string>& files) {
  gui::hide_console();
  check_display();
  static int argc = 1;
  static char arg0[] = "deid";
  static char* argv[] = {arg0, nullptr};
  std::unique_ptr<QApplication> own_app;
  if (QCoreApplication::instance() == nullptr) {
    own_app = std::make_unique<QApplication>(argc, argv);
    gui::install_qt_translations(*own_app);
  }
  std::shared_ptr<std::atomic<int>> workers;
  {
    gui::MainWindow win;
    workers = win.state().workers;
    std::vector<fs::path> preload;
    for (const std::string& f : files) preload.push_back(path_from_utf8(f));
    if (!preload.empty()) win.add_paths(preload);
    win.rebuild_checklist();
    gui::start_picture_if_asked(win);
    gui::start_shot_if_asked(win);
    win.show();
    QApplication::exec();
  }
  own_app.reset();
  // A scan or run still working must not keep the process alive, nor run on while the
  // process's static objects are torn down under it: its children are stopped, its
  // temporary folders and unfinished outputs removed, and the process ends here.
  if (workers->load() > 0) {
    stop_and_clean_up();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

}  // namespace deid
