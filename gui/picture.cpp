/*
 * Takes an unattended screenshot when DEID_GUI_PICTURE names a PNG file. 800 ms after arming, it
 * starts a run of the listed files; with no files listed, it saves at once. A 200 ms poll then
 * waits until the run has ended and a modal box is up. 600 ms later it grabs the primary screen,
 * saves it, and closes the box and the window.
 */
#include "gui/picture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <iostream>
#include <memory>

#include "base/folders.h"
#include "gui/main_window.h"

namespace deid::gui {

namespace {

void save_and_close(MainWindow& win, const QString& png) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr || !screen->grabWindow(0).save(png, "PNG"))
    std::cerr << "deid: the picture could not be saved to " << png.toStdString() << std::endl;
  if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
  win.close();
}

}  // namespace

void start_picture_if_asked(MainWindow& win) {
  const std::string target = env_or_empty("DEID_GUI_PICTURE");
  if (target.empty()) return;
  const QString png = QString::fromStdString(target);
  QTimer::singleShot(800, &win, [&win, png] {
    if (win.state().files.empty()) return save_and_close(win, png);
    win.do_process();
    // Poll until the run's completion box is up, then give it time to be drawn.
    auto* poll = new QTimer(&win);
    auto waited = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, &win, [&win, png, poll, waited] {
      ++*waited;
      const bool box_up = !win.state().processing && QApplication::activeModalWidget() != nullptr;
      // 3000 polls of 200 ms cap the wait at 600 s; after that the picture is taken whether or not
      // the box appeared.
      if (!box_up && *waited < 3000) return;
      poll->stop();
      QTimer::singleShot(600, &win, [&win, png] { save_and_close(win, png); });
    });
    poll->start(200);
  });
}

}  // namespace deid::gui
