/*
 * Builds the band choice dialog at fixed geometry and fills its lists each time the program shows
 * it. FormShow() takes the layer names from the second callback, or the file names of the band
 * list when that gives none, and puts the same list into red, green and blue. offerEnhancement()
 * adds a fourth list once and refills it on every call. The key and close overrides leave "&OK"
 * and closes asked by code as the only ways the dialog ends.
 */
#include "mainwin/rgbchoice.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "core/layers.h"
#include "platform/dialogs.h"
#include "platform/look.h"
#include "platform/window_hints.h"

namespace vandrel {
namespace {

QComboBox* bandSelector(QWidget* parent, int top) {
  auto* box = new QComboBox(parent);
  box->setGeometry(4, top, 210, 22);
  box->setEditable(false);
  box->setItemDelegate(new platform::FixedHeightItems(16, box));
  return box;
}

QLabel* label(QWidget* parent, const QString& text, int top, int width) {
  auto* l = new QLabel(text, parent);
  // Labels fit their text, as the designed widths do in the designed face; a substitute
  // face may be wider.
  l->setGeometry(4, top, std::max(width, l->sizeHint().width()), 13);
  return l;
}

}  // namespace

TRGBch::TRGBch(QWidget* owner, std::function<QStringList()> bandList,
               std::function<QStringList()> layerNames)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_bandList(std::move(bandList)),
      m_layerNames(std::move(layerNames)) {
  setWindowTitle(QStringLiteral("Choose the components"));
  // A tool window without caption buttons or window menu; the button-face background.
  platform::setWindowAbilities(this, {.move = true});
  platform::fillBackground(this, clBtnFace);
  setFixedSize(217, 186);
  move(239, 196);
  setFont(platform::formFont(QStringLiteral("MS Sans Serif")));

  Label1 = label(this, QStringLiteral("Red"), 4, 20);
  ComboBox1 = bandSelector(this, 20);
  Label2 = label(this, QStringLiteral("Green"), 54, 29);
  ComboBox2 = bandSelector(this, 70);
  Label3 = label(this, QStringLiteral("Blue"), 104, 21);
  ComboBox3 = bandSelector(this, 120);
  Button1 = new QPushButton(QStringLiteral("&OK"), this);
  Button1->setGeometry(72, 154, 75, 25);
  // With "&OK" never the default, Enter cannot press it by way of QDialog; keyPressEvent alone
  // decides what Enter does.
  Button1->setAutoDefault(false);
  Button1->setDefault(false);
  setTabOrder(ComboBox1, ComboBox2);
  setTabOrder(ComboBox2, ComboBox3);
  setTabOrder(ComboBox3, Button1);
  connect(Button1, &QPushButton::clicked, this,
          [this] { platform::guarded([this] { Button1Click(); }); });
}

void TRGBch::offerEnhancement(const QComboBox& choices) {
  // Only the first call builds the label and list; later calls only refill them.
  if (!ComboBox4) {
    // A column of its own to the right of "Red", so that everything else keeps its place.
    constexpr int kLeft = 222, kWidth = 170;
    Label4 = label(this, QStringLiteral("Enhancement"), 4, 60);
    Label4->move(kLeft, Label4->y());
    ComboBox4 = bandSelector(this, 20);
    ComboBox4->setGeometry(kLeft, ComboBox4->y(), kWidth, ComboBox4->height());
    // The new width is 222 + 170 + 4 = 396; the height stays 186.
    setFixedSize(kLeft + kWidth + 4, height());
    // Puts the new list between blue and "&OK" in the tab order.
    setTabOrder(ComboBox3, ComboBox4);
    setTabOrder(ComboBox4, Button1);
  }
  ComboBox4->clear();
  for (int i = 0; i < choices.count(); ++i)
    ComboBox4->addItem(choices.itemText(i), choices.itemData(i));
  // A source with no current entry leaves this list at -1 too.
  ComboBox4->setCurrentIndex(choices.currentIndex());
}

void TRGBch::FormShow() {
  // The layer callback is optional; an empty std::function counts as giving no names.
  QStringList names = m_layerNames ? m_layerNames() : QStringList();
  if (names.isEmpty())
    for (const QString& entry : m_bandList())
      names << QString::fromStdString(fileNameOf(entry.toStdString()));
  for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3}) {
    box->clear();
    box->addItems(names);
    // An empty list gets -1, the value the caller reads as "no selection".
    box->setCurrentIndex(names.isEmpty() ? -1 : 0);
  }
}

void TRGBch::Button1Click() { done(QDialog::Accepted); }

void TRGBch::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous shows come from the window system, such as a restore after minimising; refilling
  // only on the program's show() keeps the user's choices through those.
  if (!event->spontaneous()) platform::guarded([this] { FormShow(); });
}

void TRGBch::keyPressEvent(QKeyEvent* event) {
  // Neither Escape nor Enter closes the dialog; Enter on "&OK" presses it.
  switch (event->key()) {
    case Qt::Key_Escape:
      event->accept();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // click() emits clicked, which reaches Button1Click() and closes with Accepted.
      if (Button1->hasFocus()) Button1->click();
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void TRGBch::closeEvent(QCloseEvent* event) {
  // Spontaneous closes come from the window manager and are refused; close() called from code goes
  // through.
  if (event->spontaneous())
    event->ignore();
  else
    QDialog::closeEvent(event);
}

}  // namespace vandrel
