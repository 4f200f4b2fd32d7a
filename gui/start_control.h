// The start control of the bottom bar: a label rather than a button, because it acts on
// the press of the first mouse button itself (a button's click waits for the release),
// with the hover colours of an active control. It takes no keyboard focus.
#pragma once
#include <QLabel>
#include <functional>

namespace deid::gui {

class StartControl : public QLabel {
 public:
  // `on_press` runs on a press while `active` says so.
  StartControl(std::function<void()> on_press, std::function<bool()> active, QWidget* parent = nullptr);
  // Paints the active or inactive look and sets the pointer shape.
  void show_state(bool active);

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void paint(const char* bg, const char* fg);
  std::function<void()> on_press_;
  std::function<bool()> active_;
};

}  // namespace deid::gui
