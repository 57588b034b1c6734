#pragma once
// TRGBch: the band choice dialog. Three drop-down lists ("Red", "Green", "Blue") filled from
// the band list by file name when the dialog is shown, the first entry selected in each, and
// "&OK". There is no Cancel: Enter (unless "&OK" has the focus) and Escape do not close it.
// The caller reads the three selected positions however the dialog was closed; -1 for a list
// without selection. offerEnhancement() adds a fourth list beside them, "Enhancement".
#include <QDialog>
#include <QStringList>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace vandrel {

class TRGBch : public QDialog {
  Q_OBJECT
 public:
  // `bandList` is read when the dialog is shown (the band list as it is then).
  // `layerNames`, when given and not empty then, is offered as it stands instead: the layers
  // of a loaded scene, whose entries stand for several layers each.
  TRGBch(QWidget* owner, std::function<QStringList()> bandList,
         std::function<QStringList()> layerNames = {});

  QLabel* Label1;
  QComboBox* ComboBox1;  // red
  QLabel* Label2;
  QComboBox* ComboBox2;  // green
  QLabel* Label3;
  QComboBox* ComboBox3;  // blue
  QPushButton* Button1;  // "&OK"
  QLabel* Label4 = nullptr;
  QComboBox* ComboBox4 = nullptr;  // how the composite is shown; only after offerEnhancement()

  // Adds the list "Enhancement" to the right of "Red", holding the entries of `choices`
  // (texts and data) with its current entry selected; the dialog grows to the right to hold
  // it, everything else keeps its place.
  // The caller reads ComboBox4's selection however the dialog was closed.
  void offerEnhancement(const QComboBox& choices);

  void FormShow();
  void Button1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The dialog has no close box: a close asked of the window manager (Alt+F4) is refused.
  void closeEvent(QCloseEvent* event) override;

 private:
  std::function<QStringList()> m_bandList;
  std::function<QStringList()> m_layerNames;
};

}  // namespace vandrel
