/*
 * ScriptedDialogs installs itself when constructed and reinstalls the previous Dialogs when
 * destroyed. Each call appends a Call record. A question then runs at most one queued action and
 * takes the front of one reply queue that answers and paths share. Dialog forms take their
 * handlers from a separate queue. Anything without a fitting reply is answered as cancelled and
 * noted in m_unexpected.
 */
#include "platform/scripted_dialogs.h"

#include <QDir>
#include <QFileInfo>

namespace vandrel::platform {

ScriptedDialogs::ScriptedDialogs() : m_previous(setDialogs(this)) {}
// When two instances live at once, they must be destroyed in reverse order of creation. Otherwise
// the previous Dialogs restored here is the one that was already destroyed.
ScriptedDialogs::~ScriptedDialogs() { setDialogs(m_previous); }

void ScriptedDialogs::answer(Answer a) { m_replies.push_back({false, a, {}}); }
void ScriptedDialogs::choose(const QString& path) { m_replies.push_back({true, {}, path}); }
void ScriptedDialogs::onDialog(std::function<int(QDialog&)> handler) {
  m_dialogHandlers.push_back(std::move(handler));
}

void ScriptedDialogs::whenAsked(std::function<void()> action) {
  m_actions.push_back(std::move(action));
}

QStringList ScriptedDialogs::texts() const {
  QStringList result;
  for (const Call& c : m_calls) result << c.text;
  return result;
}

// Clearing keeps this instance installed.
void ScriptedDialogs::clear() {
  m_calls.clear();
  m_replies.clear();
  m_actions.clear();
  m_dialogHandlers.clear();
  m_unexpected.clear();
}

void ScriptedDialogs::runActions() {
  // One action per question: two whenAsked() calls followed by two questions run one action each.
  if (m_actions.empty()) return;
  auto action = std::move(m_actions.front());
  m_actions.pop_front();
  action();
}

Answer ScriptedDialogs::nextAnswer(const QString& what) {
  runActions();
  // A reply of the wrong kind is not consumed. After choose("a.bmp"), a confirm() answers Closed,
  // and the path stays queued for the next file dialog.
  if (m_replies.empty() || m_replies.front().isPath) {
    m_unexpected << what;
    return Answer::Closed;
  }
  const Answer a = m_replies.front().answer;
  m_replies.pop_front();
  return a;
}

QString ScriptedDialogs::nextPath(const QString& what, const QString& defaultExt,
                                  bool entersFolder) {
  runActions();
  if (m_replies.empty() || !m_replies.front().isPath) {
    m_unexpected << what;
    return {};
  }
  QString path = m_replies.front().path;
  m_replies.pop_front();
  // An empty path cancels without moving the current directory.
  if (path.isEmpty()) return {};
  path = QFileInfo(QDir::current(), path).absoluteFilePath();
  // With the current directory /tmp/x and defaultExt "bmp", "b1" becomes /tmp/x/b1.bmp, while
  // "b1.png" is left as /tmp/x/b1.png.
  if (!defaultExt.isEmpty() && QFileInfo(path).suffix().isEmpty()) path += u'.' + defaultExt;
  if (entersFolder) enterFolderOf(path);
  return path;
}

void ScriptedDialogs::messageBox(QWidget* owner, const QString& text, const QString& caption) {
  // Message and error boxes take no reply, so they never touch the reply queue or run actions.
  m_calls.append({Kind::MessageBox, owner, text, caption, {}, {}});
}

Answer ScriptedDialogs::yesNoBox(QWidget* owner, const QString& text, const QString& caption) {
  m_calls.append({Kind::YesNoBox, owner, text, caption, {}, {}});
  return nextAnswer(text);
}

Answer ScriptedDialogs::confirm(const QString& text) {
  // The record uses the caption and the missing owner that the real confirmation dialog has.
  m_calls.append({Kind::Confirm, nullptr, text, QStringLiteral("Confirm"), {}, {}});
  return nextAnswer(text);
}

void ScriptedDialogs::errorBox(QWidget* owner, const QString& text, const QString& caption) {
  m_calls.append({Kind::ErrorBox, owner, text, caption, {}, {}});
}

QString ScriptedDialogs::openPicture(QWidget* owner, const QString& filter) {
  m_calls.append({Kind::OpenPicture, owner, filter, {}, {}, {}});
  return nextPath(QStringLiteral("open dialog"), {});
}

QString ScriptedDialogs::saveFile(QWidget* owner, const QString& title, const QString& filter,
                                  const QString& defaultExt, const QString& fileName) {
  m_calls.append({Kind::SaveFile, owner, filter, title, fileName, defaultExt});
  return nextPath(QStringLiteral("save dialog ") + fileName, defaultExt);
}

QString ScriptedDialogs::chooseFolder(QWidget* owner, const QString& title) {
  m_calls.append({Kind::Folder, owner, {}, title, {}, {}});
  // The folder dialog passes false because it leaves the current directory where it is.
  return nextPath(QStringLiteral("folder dialog ") + title, {}, false);
}

}  // namespace vandrel::platform

namespace vandrel::platform {

int ScriptedDialogs::execDialog(QDialog& dialog) {
  m_calls.append({Kind::Dialog, dialog.parentWidget(), dialog.windowTitle(), {}, {}, {}});
  runActions();
  // Showing the dialog runs its show handling before the handler acts. Hiding it afterwards closes
  // it again whatever the handler returned.
  dialog.show();
  int result = QDialog::Rejected;
  if (m_dialogHandlers.empty()) {
    m_unexpected << QStringLiteral("dialog ") + dialog.windowTitle();
  } else {
    auto handler = std::move(m_dialogHandlers.front());
    m_dialogHandlers.pop_front();
    result = handler(dialog);
  }
  dialog.hide();
  return result;
}

}  // namespace vandrel::platform
