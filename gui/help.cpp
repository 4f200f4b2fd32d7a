// Help for a user on their own: the usage box (F1 and "？"), the About box ("ⓘ") with
// the version, the offline promise and where the terms list lives, and the question
// before closing a window whose confirmed choices have not been used yet.
#include <QCloseEvent>

#include "gui/main_window.h"

namespace deid::gui {

void MainWindow::show_help() {
  hooks_.show_box(
      BoxKind::info, QStringLiteral("使用說明"),
      QStringLiteral("① 按「＋ 選擇檔案」或「＋ 資料夾」加入要處理的檔案，也可以把檔案拖進視窗（只會複製，原檔不動）。\n"
                     "② 按「🔍 掃描偵測」，在清單裡確認要遮的個資：勾＝會遮；漏抓的名字在下面手動補。\n"
                     "③ 按「開始去識別 ▶」，遮好的副本存到輸出資料夾，原始檔案永遠不會被改動。\n\n"
                     "沒有掃描過的檔案（掃描後才加入、或掃描中途停止），處理時會自動偵測個資，和命令列一樣。\n\n"
                     "快速鍵：Ctrl+O 加入檔案　Delete 移除選取的檔案　F1 說明\n\n"
                     "這是初篩：交出去或餵給 AI 前，請自己再複核一遍。"));
}

void MainWindow::show_about() {
  hooks_.show_box(BoxKind::info, QStringLiteral("關於去識別小工具"),
                  QStringLiteral("去識別小工具 %1\n\n"
                                 "🔒 完全離線：全程在你的電腦上處理，不連網、不上傳任何資料。\n\n"
                                 "要遮蓋清單（進階設定裡的自訂名單，命令列也讀同一份）：\n%2")
                      .arg(QStringLiteral(DEID_VERSION), terms_list_text_path()));
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (st_.changed_since_run &&
      !hooks_.ask(QStringLiteral("還沒處理"),
                  QStringLiteral("你勾選的變更或手動補的名字還沒有拿去處理，關閉後就不見了。\n確定要關閉嗎？"))) {
    e->ignore();
    return;
  }
  save_geometry();
  e->accept();
}

}  // namespace deid::gui
