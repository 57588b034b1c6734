#pragma once
// The window's own menu. Window managers on Linux take no items from programs, so a window
// that adds commands to its window menu offers that menu itself: Minimise, Close, and the
// window's own commands. It never offers maximise, move or size. It opens on Alt+Space, which
// most window managers keep for their own menu, so also on the keyboard's menu key, which
// they leave to the program, and on right-clicks of the widgets given to openOnRightClick().
#include <QObject>
#include <QString>

class QMenu;
class QShortcut;
class QWidget;

namespace vandrel::platform {

class WindowMenu : public QObject {
  Q_OBJECT
 public:
  // The standard entries: "Minimise", a separator, "Close".
  explicit WindowMenu(QWidget* window);

  void addSeparator();
  // An entry that emits command(id) when chosen.
  void addCommand(const QString& text, int id);

  QMenu* menu() const { return m_menu; }
  // Opens the menu below the window's top-left corner (what Alt+Space and the menu key do).
  void popup();
  // Opens the menu at the mouse on a right-click of `widget` or of any of its children that
  // has no menu of its own.
  void openOnRightClick(QWidget* widget);
  // Runs the entry with this id as if chosen: the standard ones act, the others emit command.
  void trigger(int id);

  static constexpr int SC_MINIMIZE = 0xF020;
  static constexpr int SC_CLOSE = 0xF060;

 signals:
  void command(int id);

 private:
  QWidget* m_window;
  QMenu* m_menu;
  QShortcut* m_shortcut;
  QShortcut* m_menuKey;
};

}  // namespace vandrel::platform
