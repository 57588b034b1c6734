/*
 * Builds one QMenu per window with Minimise and Close entries followed by the window's own
 * commands, and stores each entry's id in its action data. Alt+Space, the menu key and
 * right-clicks on registered widgets all open that same menu, and trigger() finds an entry again
 * through the stored id.
 */
#include "platform/window_menu.h"

#include <QAction>
#include <QMenu>
#include <QShortcut>
#include <QWidget>

namespace vandrel::platform {

WindowMenu::WindowMenu(QWidget* window)
    : QObject(window),
      m_window(window),
      m_menu(new QMenu(window)),
      m_shortcut(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), window)),
      m_menuKey(new QShortcut(QKeySequence(Qt::Key_Menu), window)) {
  // WindowShortcut makes both keys work only while this window is the active one, so another
  // top-level window's keys never open this menu.
  for (QShortcut* key : {m_shortcut, m_menuKey}) {
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, &WindowMenu::popup);
  }
  QAction* minimise = m_menu->addAction(tr("Minimise"));
  // The id lets trigger() find this entry; the standard entries then act directly instead of
  // emitting command.
  minimise->setData(SC_MINIMIZE);
  connect(minimise, &QAction::triggered, m_window, &QWidget::showMinimized);
  m_menu->addSeparator();
  QAction* close = m_menu->addAction(tr("Close"));
  close->setData(SC_CLOSE);
  connect(close, &QAction::triggered, m_window, &QWidget::close);
}

void WindowMenu::addSeparator() { m_menu->addSeparator(); }

void WindowMenu::addCommand(const QString& text, int id) {
  QAction* action = m_menu->addAction(text);
  action->setData(id);
  connect(action, &QAction::triggered, this, [this, id] { emit command(id); });
}

void WindowMenu::popup() { m_menu->popup(m_window->mapToGlobal(QPoint(0, 0))); }

void WindowMenu::openOnRightClick(QWidget* widget) {
  widget->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu is the context of the connection, so right-clicks stop opening it once the menu is
  // destroyed.
  connect(widget, &QWidget::customContextMenuRequested, m_menu,
          [this, widget](const QPoint& pos) { m_menu->popup(widget->mapToGlobal(pos)); });
}

void WindowMenu::trigger(int id) {
  // Separators are skipped because their empty data converts to 0, which would match an id of 0.
  // With duplicate ids only the first entry runs, and an unknown id runs nothing.
  for (QAction* action : m_menu->actions())
    if (!action->isSeparator() && action->data().toInt() == id) {
      action->trigger();
      return;
    }
}

}  // namespace vandrel::platform
