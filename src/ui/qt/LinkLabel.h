#pragma once

#include <QLabel>

// A label that acts as a link: drawn in the palette's link colour, reachable with Tab, followed
// by a click, Enter or Space (once per press), and announced to screen readers as a link that can
// be pressed.
class LinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LinkLabel(QWidget* parent = nullptr);

 signals:
  void activated();

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void UseLinkColour();

  // A press on the link that its release makes a click.
  bool pressed_ = false;
};
