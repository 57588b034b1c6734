/*
 * Provides the Qt implementation of the Dialogs interface behind a global pointer that can be
 * replaced, and tracks the current folder between file dialogs. Every box gets the form look and
 * CR LF line ends turned into LF; runBox() turns the button pressed into an Answer. The file
 * dialogs open at the process's current directory, and a chosen file moves that directory to its
 * folder for the next dialog. guarded() reports std::exception from handlers through whichever
 * Dialogs is installed.
 */
#include "platform/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include "platform/look.h"
#include "platform/preview_file_dialog.h"
#include "platform/window_placement.h"

namespace vandrel::platform {
namespace {

// Which of the box's buttons was pressed; Closed when the box was closed by its close box
// (which presses no button).
Answer runBox(QMessageBox& box, QAbstractButton* yes, QAbstractButton* no) {
  // Stays null when the box is closed without a button being pressed.
  QAbstractButton* pressed = nullptr;
  QObject::connect(&box, &QMessageBox::buttonClicked,
                   [&pressed](QAbstractButton* b) { pressed = b; });
  box.exec();
  if (pressed && pressed == yes) return Answer::Yes;
  if (pressed && pressed == no) return Answer::No;
  // Any button other than the two given counts as Ok.
  if (pressed) return Answer::Ok;
  return Answer::Closed;
}

// Lines of the program's texts end in CR LF; a Qt box breaks lines at LF alone.
QString shown(const QString& text) {
  QString t = text;
  // replace() changes the string in place, so a copy is taken because the argument is const.
  return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Dialogs and boxes look like the main window: its button face and its font.
void useFormLook(QWidget* w) {
  fillBackground(w, clBtnFace);
  w->setFont(formFont(QStringLiteral("Arial")));
}

// A box sizes itself to its text only when it is shown, and the window manager frames it
// only after that: it is centred again each time its frame's size changes.
void centreOnScreen(QWidget& w) {
  w.adjustSize();
  placeByFrame(&w, centredOnScreen());
}

class QtDialogs final : public Dialogs {
 public:
  void messageBox(QWidget* owner, const QString& text, const QString& caption) override {
    QMessageBox box(QMessageBox::NoIcon, caption, shown(text), QMessageBox::Ok, owner);
    useFormLook(&box);
    box.exec();
  }

  Answer yesNoBox(QWidget* owner, const QString& text, const QString& caption) override {
    // Starting with no buttons and adding Yes and No gives runBox() the button pointers to
    // compare.
    QMessageBox box(QMessageBox::NoIcon, caption, shown(text), QMessageBox::NoButton, owner);
    useFormLook(&box);
    QAbstractButton* yes = box.addButton(QMessageBox::Yes);
    QAbstractButton* no = box.addButton(QMessageBox::No);
    return runBox(box, yes, no);
  }

  Answer confirm(const QString& text) override {
    // The box has no owner, so it is centred on the screen instead of over a window.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), shown(text));
    useFormLook(&box);
    QPushButton* yes = box.addButton(QStringLiteral("&Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
    // Enter presses Yes and Escape presses No, so Escape answers No rather than Closed.
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    centreOnScreen(box);
    return runBox(box, yes, no);
  }

  void errorBox(QWidget* owner, const QString& text, const QString& caption) override {
    QMessageBox box(QMessageBox::Critical, caption, shown(text), QMessageBox::Ok, owner);
    useFormLook(&box);
    box.exec();
  }

  QString openPicture(QWidget* owner, const QString& filter) override {
    PreviewFileDialog dialog(owner, filter);
    useFormLook(&dialog);
    // A cancelled dialog and an empty choice both return an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.chosenFile().isEmpty()) return {};
    const QString chosen = QFileInfo(dialog.chosenFile()).absoluteFilePath();
    // Later dialogs open where this file was found, because they start at QDir::currentPath().
    enterFolderOf(chosen);
    return chosen;
  }

  QString saveFile(QWidget* owner, const QString& title, const QString& filter,
                   const QString& defaultExt, const QString& fileName) override {
    QFileDialog dialog(owner, title, QDir::currentPath());
    useFormLook(&dialog);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    // The callers ask about existing files themselves.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFiltersOf(filter));
    // The default suffix is added when the typed name has none.
    dialog.setDefaultSuffix(defaultExt);
    dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    const QString chosen = QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
    enterFolderOf(chosen);
    return chosen;
  }

  QString chooseFolder(QWidget* owner, const QString& title) override {
    QFileDialog dialog(owner, title, QDir::currentPath());
    useFormLook(&dialog);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    // The current directory is left unchanged here, unlike after picking a file.
    return QFileInfo(dialog.selectedFiles().first()).absoluteFilePath();
  }

  // Running dialogs through the interface lets a replacement answer without showing anything.
  int execDialog(QDialog& dialog) override { return dialog.exec(); }
};

QtDialogs g_qtDialogs;
// Until setDialogs() is called, everything goes to the Qt implementation above.
Dialogs* g_dialogs = &g_qtDialogs;
QString g_applicationTitle = QStringLiteral("Vandrel");

}  // namespace

Dialogs& dialogs() { return *g_dialogs; }

Dialogs* setDialogs(Dialogs* d) {
  Dialogs* previous = g_dialogs;
  // Passing null puts the Qt implementation back in place.
  g_dialogs = d ? d : &g_qtDialogs;
  // Returns the replacement that was installed, or null when it was the Qt one, so the result can
  // be passed back to restore the earlier state.
  return previous == &g_qtDialogs ? nullptr : previous;
}

void enterFolderOf(const QString& chosenPath) {
  if (chosenPath.isEmpty()) return;
  const QString folder = QFileInfo(chosenPath).absolutePath();
  // The directory changes only when the folder exists.
  if (QFileInfo(folder).isDir()) QDir::setCurrent(folder);
}

QString applicationTitle() { return g_applicationTitle; }
void setApplicationTitle(const QString& title) { g_applicationTitle = title; }

QString errorDisplayText(const QString& message) {
  // A period is added when the last character's code is above '.': "Disk full" becomes "Disk
  // full."; text ending in '.', '!', ')' or a space is left as it is.
  if (!message.isEmpty() && message.back() > u'.') return message + u'.';
  return message;
}

void showError(const std::exception& e) {
  // The active window may be null; the box then has no owner.
  dialogs().errorBox(QApplication::activeWindow(), errorDisplayText(QString::fromUtf8(e.what())),
                     applicationTitle());
}

void guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    showError(e);
  }
}

}  // namespace vandrel::platform
