#pragma once
// Every modal question and box of the program goes through this one seam, so that tests can
// answer them without a real box ever blocking. The default implementation shows real Qt
// dialogs; tests install a scripted one with setDialogs().
#include <QString>
#include <exception>
#include <functional>

class QDialog;
class QWidget;

namespace vandrel::platform {

enum class Answer { Yes, No, Ok, Closed };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Plain box: text, caption, an OK button, no icon. owner may be nullptr (no owner window).
  virtual void messageBox(QWidget* owner, const QString& text, const QString& caption) = 0;
  // Yes/No box without icon (Win32 MB_YESNO). Yes, No, or Closed.
  virtual Answer yesNoBox(QWidget* owner, const QString& text, const QString& caption) = 0;
  // The confirmation dialog: caption "Confirm", question icon, "&Yes" (default) and "&No"
  // (also Escape), centred on the screen. The close box answers Closed.
  virtual Answer confirm(const QString& text) = 0;
  // A box with an error icon and an OK button (the default error display, the store's box).
  virtual void errorBox(QWidget* owner, const QString& text, const QString& caption) = 0;
  // The open picture dialog with its preview pane; `filter` is "desc|patterns|desc|...".
  // Returns the chosen full path, also of a typed name no file has, or an empty string when
  // cancelled.
  virtual QString openPicture(QWidget* owner, const QString& filter) = 0;
  // The save dialog; appends `defaultExt` to a name typed without extension. Returns the
  // chosen full path, or an empty string when cancelled.
  virtual QString saveFile(QWidget* owner, const QString& title, const QString& filter,
                           const QString& defaultExt, const QString& fileName) = 0;
  // The folder dialog: an existing folder, its full path, or an empty string when cancelled.
  // The current directory stays where it is.
  virtual QString chooseFolder(QWidget* owner, const QString& title) = 0;
  // Runs a dialog form modally (QDialog::exec()) and returns its result code.
  virtual int execDialog(QDialog& dialog) = 0;
};

Dialogs& dialogs();
// Installs `d` (not owned; nullptr restores the real dialogs); returns the previous one.
Dialogs* setDialogs(Dialogs* d);

// After a file dialog returns a choice, the process's current directory moves to the folder
// of the chosen file, as the platform's dialogs do. Real and scripted dialogs both call it.
void enterFolderOf(const QString& chosenPath);

// The application's title, used as the caption of the default error display.
QString applicationTitle();
void setApplicationTitle(const QString& title);

// The default error display: the message (a full stop appended when its last character
// sorts after '.'), the application title as caption, an error icon, OK.
void showError(const std::exception& e);
QString errorDisplayText(const QString& message);

// Runs an event handler; an exception that leaves it ends the handler and is shown by the
// default error display. Every handler of every window runs inside this.
void guarded(const std::function<void()>& handler);

}  // namespace vandrel::platform
