#pragma once
// The hyperlink control, class "AHyperlinkWndClassEx": one line of text that turns blue, bold
// and underlined with the hand cursor while the mouse is over it, and opens its target when
// a mouse button is released over it.
//
// The target is the control's "Link" property (a string: a web address or a "mailto:" link),
// attached by whoever creates the control; without it the control is a label that reacts to
// the mouse but opens nothing. The fonts, colours and cursor are shared by all controls and
// set anew whenever a control is created, so every control paints with the values of the
// control created last.
#include <QCursor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>

#include "core/color.h"

namespace vandrel::shell {

inline constexpr char kHyperlinkClassName[] = "AHyperlinkWndClassEx";
inline constexpr char kLinkProperty[] = "Link";

class THyperlink : public QWidget {
  Q_OBJECT
 public:
  explicit THyperlink(const QString& text, QWidget* parent = nullptr);

  QString text() const { return m_text; }
  void setText(const QString& text);
  // Hovered exactly while the control holds the mouse grab.
  bool hovered() const;

  // Paints the control into `p` in `color`: the menu-coloured background, then the text (at
  // most 999 characters) from the top-left corner in opaque button-face cells, in the hover
  // font unless `color` is the normal colour.
  void PaintLink(class QPainter& p, TColor color);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void trackHover(const QPoint& cursorOnScreen);
  void repaintIn(TColor color);
  void click();

  QString m_text;
  // Colour of a repaint the control asked for itself; a system repaint draws in colour 0,
  // the normal look.
  TColor m_requestedColor = 0;
};

// A "Courier New"-like fixed-pitch font of `points` for `w`'s display: pixel height
// points x vertical pixels per inch / 72, rounded to nearest.
QFont CreateLinkFont(const QWidget* w, int points, int weight, bool underline);

// The values shared by all hyperlink controls (replaced at each control's creation).
struct LinkLook {
  QCursor cursor;
  QFont normalFont;
  QFont hoverFont;
  TColor normalColor = clBlack;
  TColor hoverColor = RGB(0, 0, 255);
};
const LinkLook& linkLook();

// Opens a link target. The default hands it to the desktop (QDesktopServices::openUrl);
// tests install a stand-in. The outcome is never reported.
using LinkOpener = std::function<void(const QString& target)>;
// Installs `opener` (an empty one restores the default) and returns the previous one.
LinkOpener setLinkOpener(LinkOpener opener);

// Registers the hyperlink control class "AHyperlinkWndClassEx" with the control registry, so
// that dialog templates can name it. Called once at start-up; later calls change nothing.
void RegisterHyperlinkClass();

}  // namespace vandrel::shell
