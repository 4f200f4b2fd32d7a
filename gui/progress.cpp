// The progress row above the status line: a bar with (i/n), the file being read or
// masked, and the stop button. A scan and a run report into the same row; it shows while
// either works. Stopping never cuts a file in half: the batch and the scan finish the
// file under way and start no other.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "gui/main_window.h"

namespace deid::gui {

void MainWindow::show_progress(std::size_t done, std::size_t count, const QString& name) {
  w.progress->setRange(0, static_cast<int>(count));
  w.progress->setValue(static_cast<int>(done));
  w.progress_file->setText(name);
  w.progress_file->setToolTip(name);
  // The button is live while something under way has not been asked to stop yet.
  w.stop_btn->setEnabled((st_.scanning && !*st_.scan_stop) || (st_.processing && !*st_.run_stop));
  w.progress_row->show();
}

void MainWindow::end_progress() {
  if (st_.scanning || st_.processing) return;
  w.progress_row->hide();
  w.progress_file->clear();
}

void MainWindow::stop_work() {
  if (!st_.scanning && !st_.processing) return;
  if (st_.scanning) *st_.scan_stop = true;
  if (st_.processing) *st_.run_stop = true;
  w.stop_btn->setEnabled(false);
  set_status(QStringLiteral("停止中…正在處理的檔案做完就停，其餘不處理"));
}

}  // namespace deid::gui
