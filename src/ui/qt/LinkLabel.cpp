#include "LinkLabel.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <utility>

namespace {

// What screen readers see of a LinkLabel: a link named by its address unless named otherwise,
// with the action that follows it.
class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
      return static_cast<const QLabel*>(widget())->text();
    return QAccessibleWidget::text(kind);
  }

  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& action) override {
    if (action == pressAction())
      emit static_cast<LinkLabel*>(widget())->activated();
    else
      QAccessibleWidget::doAction(action);
  }
};

QAccessibleInterface* LinkAccessibleFactory(const QString&, QObject* object) {
  auto* link = qobject_cast<LinkLabel*>(object);
  return link != nullptr ? new LinkAccessible(link) : nullptr;
}

bool IsActivationKey(const QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      return event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    default:
      return false;
  }
}

}  // namespace

LinkLabel::LinkLabel(QWidget* parent) : QLabel(parent) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(LinkAccessibleFactory);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  setFocusPolicy(Qt::StrongFocus);
  UseLinkColour();
}

// Dark themes bring a link colour of their own; a fixed one would be unreadable there.
void LinkLabel::UseLinkColour() {
  QPalette colours = palette();
  bool changed = false;
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const QColor link = colours.color(group, QPalette::Link);
    if (colours.color(group, QPalette::WindowText) == link) continue;
    colours.setColor(group, QPalette::WindowText, link);
    changed = true;
  }
  // Setting the palette brings a palette change of its own, which then changes nothing.
  if (changed) setPalette(colours);
}

void LinkLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) UseLinkColour();
}

void LinkLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QStylePainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  option.backgroundColor = palette().color(backgroundRole());
  painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  if (!IsActivationKey(event)) {
    QLabel::keyPressEvent(event);
    return;
  }
  // A key held down repeats its press: one open per press, as with the mouse.
  if (!event->isAutoRepeat()) emit activated();
  event->accept();
}

void LinkLabel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  QLabel::mousePressEvent(event);
}

// A click is a press and a release on the label.
void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  if (std::exchange(pressed_, false) && rect().contains(event->position().toPoint()))
    emit activated();
}

// A double click brings this in place of its second press, so it makes one click, as on any
// label.
void LinkLabel::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
