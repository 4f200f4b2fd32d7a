// The screenshot mode: timers of the event loop add the demonstration file, scan it,
// picture the main window, the preview of the file and the settings dialog, and close.
#include "gui/shot.h"

#include <QApplication>
#include <QGuiApplication>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "base/folders.h"
#include "base/paths.h"
#include "gui/look.h"
#include "gui/main_window.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace deid::gui {

namespace fs = std::filesystem;

namespace {

// One line, no line break at its end: data of all five categories for the scan.
constexpr const char* DEMO_TEXT =
    "個案王大明與母親林美華會談,身分證A123456789,住新北市板橋區文化路一段188號5樓,"
    "電話0912-345-678。Email:daming.wang@example.com。轉介人:導師陳志強。";

fs::path private_temp_dir() {
  std::string templ = (fs::temp_directory_path() / "deid-shot-XXXXXX").string();
#ifndef _WIN32
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  return templ;
#else
  fs::path p = fs::temp_directory_path() / ("deid-shot-" + std::to_string(::GetCurrentProcessId()));
  fs::create_directories(p);
  return p;
#endif
}

class Shot {
 public:
  Shot(MainWindow& win, fs::path dir, fs::path demo) : win_(win), dir_(std::move(dir)), demo_(std::move(demo)) {}

  void start_shot() {
    win_.add_paths({demo_});
    win_.do_scan();
    later(400, [this] { wait_scan(0); });
  }

  void wait_scan(int tries) {
    const WindowState& st = win_.state();
    if (st.scanning || (st.scan_items.empty() && tries < 100)) {
      later(200, [this, tries] { wait_scan(tries + 1); });
      return;
    }
    if (!grab(&win_, "shot-main.png")) return;
    // The preview of the demonstration file: its row selected, as a user would.
    const int row = static_cast<int>(win_.state().files.size()) - 1;
    win_.w.file_list->setCurrentRow(row);
    later(300, [this] { wait_preview(0); });
  }

  void wait_preview(int tries) {
    const WindowState& st = win_.state();
    if (st.preview_shown != st.preview_ticket && tries < 150) {
      later(200, [this, tries] { wait_preview(tries + 1); });
      return;
    }
    if (!grab(&win_, "shot-preview.png")) return;
    win_.open_settings();
    QWidget* dialog = nullptr;
    for (QWidget* child : win_.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (child->isWindow()) dialog = child;
    if (dialog == nullptr) {
      later(200, [this] { win_.close(); });
      return;
    }
    QPointer<QWidget> guarded(dialog);
    later(500, [this, guarded] {
      if (guarded) snap_close(guarded);
    });
  }

  void snap_close(QWidget* dialog) {
    if (!grab(dialog, "shot-settings.png")) return;
    dialog->close();
    dialog->deleteLater();
    later(200, [this] { win_.close(); });
  }

  // Saves the inside of `w` with a margin of 2 on every side. False, with a report on
  // standard error, when the picture could not be taken or saved.
  bool grab(QWidget* w, const char* name) {
    // Changing the flags of a shown window re-creates it on the display; only a window
    // not shown yet gets the stay-on-top flag.
    if (!w->isVisible()) w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    w->show();
    w->raise();
    w->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
    // Let the display map and paint the whole window before the screen is read.
    for (int i = 0; i < 6; ++i) {
      QApplication::sendPostedEvents();
      QApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(50);
    }
    const QPoint origin = w->mapToGlobal(QPoint(0, 0));
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const fs::path target = dir_ / name;
    const std::string t = path_utf8(target);
    const QString file = qs(t);
    if (screen == nullptr) {
      std::cerr << "deid: screenshot: no screen to capture" << std::endl;
      return false;
    }
    const QRect geo = screen->geometry();
    const QPixmap pic =
        screen->grabWindow(0, origin.x() - 2 - geo.x(), origin.y() - 2 - geo.y(), w->width() + 4, w->height() + 4);
    if (pic.isNull() || !pic.save(file, "PNG")) {
      std::cerr << "deid: screenshot: cannot save " << t << std::endl;
      return false;
    }
    return true;
  }

 private:
  void later(int ms, std::function<void()> fn) { QTimer::singleShot(ms, &win_, std::move(fn)); }

  MainWindow& win_;
  fs::path dir_, demo_;
};

}  // namespace

bool shot_mode_asked() { return !env_or_empty("DEID_SHOT_DIR").empty(); }

void start_shot_if_asked(MainWindow& win) {
  const std::string dir_text = env_or_empty("DEID_SHOT_DIR");
  if (dir_text.empty()) return;
  const fs::path dir = fs::absolute(path_from_utf8(dir_text));
  fs::create_directories(dir);
  const fs::path demo = private_temp_dir() / u8"個案紀錄示範.txt";
  {
    std::ofstream f(demo, std::ios::binary | std::ios::trunc);
    f << DEMO_TEXT;
  }
  auto* shot = new Shot(win, dir, demo);
  QObject::connect(&win, &QObject::destroyed, [shot] { delete shot; });
  win.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  win.show();
  win.raise();
  QTimer::singleShot(600, &win, [shot] { shot->start_shot(); });
}

}  // namespace deid::gui
