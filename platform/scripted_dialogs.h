#pragma once
// A Dialogs implementation for tests: it records every box and question it is shown and
// answers the questions from a script, so no test ever waits for a real dialog.
//
//   ScriptedDialogs script;           // installs itself; the destructor restores the previous
//   script.answer(Answer::No);        // the next yes/no box or confirmation answers No
//   script.choose("/tmp/x/b1.bmp");   // the next open or save dialog chooses this path
//   script.onDialog([](QDialog& d) {  // the next dialog form: shown (so its show handler
//     ...; return QDialog::Accepted;  // runs), handled by the function, hidden again
//   });
//   ... run the handler ...
//   EXPECT_EQ(script.calls().size(), 2);
//   EXPECT_TRUE(script.unexpected().isEmpty());
//
// A question for which the script holds no fitting reply is answered as a cancelled dialog
// (Closed, or no path) and noted in unexpected().
#include <QDialog>
#include <QList>
#include <QString>
#include <deque>
#include <functional>

#include "platform/dialogs.h"

namespace vandrel::platform {

class ScriptedDialogs : public Dialogs {
 public:
  enum class Kind {
    MessageBox,
    YesNoBox,
    Confirm,
    ErrorBox,
    OpenPicture,
    SaveFile,
    Dialog,
    Folder
  };
  struct Call {
    Kind kind;
    QWidget* owner = nullptr;
    QString text;      // message text, or the filter of a file dialog
    QString caption;   // caption, or the title of the save dialog
    QString fileName;  // save dialog: the proposed name
    QString defaultExt;
  };

  ScriptedDialogs();
  ~ScriptedDialogs() override;
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  // Queues the answer of the next yes/no box or confirmation.
  void answer(Answer a);
  // Queues the choice of the next open, save or folder dialog; an empty path cancels it. A
  // relative path is taken against the current directory; the save dialog adds its default
  // extension to a name without one. After an open or save dialog the current directory
  // moves to the chosen file's folder.
  void choose(const QString& path);
  // Handles the next dialog form run through execDialog(); its result is the dialog's.
  void onDialog(std::function<int(QDialog&)> handler);
  // Runs `action` when the next question comes (before its queued reply is used), as if the
  // user did something while the dialog was open; the reply still comes from the queue.
  void whenAsked(std::function<void()> action);

  const QList<Call>& calls() const { return m_calls; }
  QStringList texts() const;  // the text of every call, in order
  const QStringList& unexpected() const { return m_unexpected; }
  bool pending() const { return !m_replies.empty(); }
  void clear();

  void messageBox(QWidget* owner, const QString& text, const QString& caption) override;
  Answer yesNoBox(QWidget* owner, const QString& text, const QString& caption) override;
  Answer confirm(const QString& text) override;
  void errorBox(QWidget* owner, const QString& text, const QString& caption) override;
  QString openPicture(QWidget* owner, const QString& filter) override;
  QString saveFile(QWidget* owner, const QString& title, const QString& filter,
                   const QString& defaultExt, const QString& fileName) override;
  QString chooseFolder(QWidget* owner, const QString& title) override;
  // Without a queued handler the dialog is shown and closed at once (result Rejected), and
  // the call is noted in unexpected().
  int execDialog(QDialog& dialog) override;

 private:
  struct Reply {
    bool isPath = false;
    Answer answer = Answer::Closed;
    QString path;
  };
  void runActions();
  Answer nextAnswer(const QString& what);
  QString nextPath(const QString& what, const QString& defaultExt, bool entersFolder = true);

  Dialogs* m_previous;
  QList<Call> m_calls;
  std::deque<Reply> m_replies;
  std::deque<std::function<void()>> m_actions;
  std::deque<std::function<int(QDialog&)>> m_dialogHandlers;
  QStringList m_unexpected;
};

}  // namespace vandrel::platform
