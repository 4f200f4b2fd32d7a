// The start control's looks and events: ACCENT while active (ACC2 under the pointer) and
// the grey GO_OFF colours while a scan or run holds it. Its style sheet is set whole at
// every change, scoped to its object name so nothing leaks onto other widgets.
#include "gui/start_control.h"

#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>

#include "gui/look.h"

namespace deid::gui {

StartControl::StartControl(std::function<void()> on_press, std::function<bool()> active, QWidget* parent)
    : QLabel(parent), on_press_(std::move(on_press)), active_(std::move(active)) {
  setObjectName("start");
  setText(QStringLiteral("　開始去識別 ▶　"));
  setFont(ui_font(PINGFANG, 15, true));
  setFocusPolicy(Qt::NoFocus);
  show_state(true);
}

void StartControl::paint(const char* bg, const char* fg) {
  setStyleSheet(QStringLiteral("QLabel#start { background: %1; color: %2; padding: 11px 18px; }")
                    .arg(QString::fromLatin1(bg), QString::fromLatin1(fg)));
}

void StartControl::show_state(bool active) {
  if (active) {
    paint(ACCENT, GO_ON_FG);
    setCursor(Qt::PointingHandCursor);
  } else {
    paint(GO_OFF_BG, GO_OFF_FG);
    setCursor(Qt::ArrowCursor);
  }
}

void StartControl::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && active_()) on_press_();
  e->accept();
}

void StartControl::enterEvent(QEnterEvent* e) {
  if (active_()) paint(ACC2, GO_ON_FG);
  QLabel::enterEvent(e);
}

void StartControl::leaveEvent(QEvent* e) {
  if (active_()) paint(ACCENT, GO_ON_FG);
  QLabel::leaveEvent(e);
}

}  // namespace deid::gui
