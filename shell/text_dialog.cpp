#include "shell/text_dialog.h"

#include <QCloseEvent>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "shell/controls.h"
#include "shell/hyperlink.h"

namespace vandrel::shell {
namespace {

// Carry the text and caption into the dialog being built; the dialog's initialisation runs
// inside ShowTextDialog, so one of each serves every dialog.
QByteArray DialogText;
QString DialogCaption;
// The text field's font, made anew for every dialog. A QFont is a value: each dialog's text
// field keeps its own copy for as long as it lives.
QFont DialogFont;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int kTextFieldId = 101;
constexpr int kHomepageLinkId = 102;
constexpr int kMailLinkId = 103;
constexpr char kHomepage[] = "https://morvaine.org/vandrel/";
constexpr char kMailTo[] = "mailto:vandrel@morvaine.org";

class TextDialog : public QDialog {
 public:
  explicit TextDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TextDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
  }

  // A command of one of the dialog's controls: OK (1) destroys the dialog; every other
  // command, cancel (2) included, is consumed and does nothing.
  void command(int id) {
    if (id == IDOK) {
      hide();
      deleteLater();
    }
  }

  // Escape and every other cancel request: the dialog stays.
  void reject() override { command(IDCANCEL); }

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The dialog has no close button and only OK closes it, so a close the user asks of the
    // window manager (Alt+F4) is refused. The program's own close, when the application
    // quits with its main window, goes through.
    if (e->spontaneous())
      e->ignore();
    else
      e->accept();
  }
};

// The dialog's initialisation, once its controls exist.
void initTextDialog(QDialog* dialog) {
  DialogFont = CreateLinkFont(dialog, 10, QFont::Normal, false);
  QWidget* field = dialogItem(dialog, kTextFieldId);
  if (field) field->setFont(DialogFont);
  if (QWidget* link = dialogItem(dialog, kHomepageLinkId))
    link->setProperty(kLinkProperty, QString::fromLatin1(kHomepage));
  if (QWidget* link = dialogItem(dialog, kMailLinkId))
    link->setProperty(kLinkProperty, QString::fromLatin1(kMailTo));
  const QString text = QString::fromLatin1(DialogText);
  if (auto* edit = qobject_cast<QPlainTextEdit*>(field))
    edit->setPlainText(text);
  else if (auto* line = qobject_cast<QLineEdit*>(field))
    line->setText(text);
  dialog->setWindowTitle(DialogCaption);
}

}  // namespace

void ShowTextDialog(QWidget* owner, const QByteArray& text, const QString& caption) {
  DialogText = text;
  DialogCaption = caption;
  const auto tmpl = loadDialogTemplate(QStringLiteral("DIALOG"));
  if (!tmpl) return;
  auto* dialog = new TextDialog(owner);
  const bool built = buildDialog(
      dialog, *tmpl, [dialog](int id) { dialog->command(id); },
      [dialog] { initTextDialog(dialog); });
  if (!built) delete dialog;
}

}  // namespace vandrel::shell
