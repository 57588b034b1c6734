#include "shell/hyperlink.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "shell/controls.h"
#include "shell/shell_resources.h"

namespace vandrel::shell {
namespace {

LinkLook& sharedLook() {
  static LinkLook look;
  return look;
}

LinkOpener& opener() {
  static LinkOpener current;
  return current;
}

void openWithDesktop(const QString& target) { QDesktopServices::openUrl(QUrl(target)); }

QColor qcolor(TColor c) { return QColor(redOf(c), greenOf(c), blueOf(c)); }

}  // namespace

const LinkLook& linkLook() { return sharedLook(); }

LinkOpener setLinkOpener(LinkOpener o) {
  LinkOpener previous = opener() ? opener() : LinkOpener(openWithDesktop);
  opener() = std::move(o);
  return previous;
}

QFont CreateLinkFont(const QWidget* w, int points, int weight, bool underline) {
  QFont f(QStringLiteral("Courier New"));
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  f.setPixelSize(std::max(1, mulDiv(points, w ? w->logicalDpiY() : 96, 72)));
  f.setWeight(static_cast<QFont::Weight>(weight));
  f.setUnderline(underline);
  return f;
}

THyperlink::THyperlink(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
  setMouseTracking(true);  // mouse moves arrive without a pressed button, as on Win32
  // Every creation sets the shared look anew: the most recent control's fonts serve all.
  LinkLook& look = sharedLook();
  look.cursor = loadCursorResource(QStringLiteral("HandCursor"));
  look.normalFont = CreateLinkFont(this, 8, QFont::Normal, false);
  look.hoverFont = CreateLinkFont(this, 8, QFont::Bold, true);
  look.normalColor = clBlack;
  look.hoverColor = RGB(0, 0, 255);
}

void THyperlink::setText(const QString& text) {
  m_text = text;
  update();
}

bool THyperlink::hovered() const { return QWidget::mouseGrabber() == this; }

void THyperlink::PaintLink(QPainter& p, TColor color) {
  const LinkLook& look = linkLook();
  p.fillRect(rect(), palette().color(QPalette::Window));
  const QFont& font = color == look.normalColor ? look.normalFont : look.hoverFont;
  p.setFont(font);
  const QString label = m_text.left(999);
  const QFontMetrics fm(font);
  // Opaque character cells in the button face colour; the rest keeps the background.
  p.fillRect(QRect(0, 0, fm.horizontalAdvance(label), fm.height()),
             qcolor(resolveColor(clBtnFace)));
  p.setPen(qcolor(color));
  p.drawText(QPoint(0, fm.ascent()), label);
}

void THyperlink::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintLink(p, m_requestedColor);
}

void THyperlink::repaintIn(TColor color) {
  m_requestedColor = color;
  repaint();
  m_requestedColor = 0;
}

void THyperlink::trackHover(const QPoint& cursorOnScreen) {
  const QRect onScreen(mapToGlobal(QPoint(0, 0)), size());
  if (onScreen.contains(cursorOnScreen)) {
    if (hovered()) return;
    grabMouse();
    setCursor(linkLook().cursor);
    repaintIn(linkLook().hoverColor);
  } else {
    if (hovered()) releaseMouse();
    unsetCursor();
    repaintIn(linkLook().normalColor);
  }
}

void THyperlink::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Settle the look from where the cursor is now.
  trackHover(QCursor::pos());
}

void THyperlink::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  trackHover(e->globalPosition().toPoint());
}

void THyperlink::mouseMoveEvent(QMouseEvent* e) { trackHover(e->globalPosition().toPoint()); }

void THyperlink::mouseReleaseEvent(QMouseEvent* e) {
  // A press elsewhere is not needed; but a press here and a release outside opens nothing
  // (the press made Qt send the release here even though the cursor has left).
  if ((e->button() == Qt::LeftButton || e->button() == Qt::RightButton) &&
      rect().contains(e->position().toPoint()))
    click();
}

void THyperlink::click() {
  const QString target = property(kLinkProperty).toString();
  if (target.isEmpty()) return;
  const LinkOpener& o = opener();
  if (o)
    o(target);
  else
    openWithDesktop(target);
}

void RegisterHyperlinkClass() {
  registerControlClass(QString::fromLatin1(kHyperlinkClassName),
                       [](const DialogItem& item, QWidget* parent) -> QWidget* {
                         return new THyperlink(item.text, parent);
                       });
}

}  // namespace vandrel::shell
