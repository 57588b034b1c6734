#pragma once
// Control classes by name and dialogs built from dialog templates.
//
// A dialog template (a data resource under ":/dialog/") describes a dialog and its items the
// way an extended Win32 dialog template does: styles, a font, positions and sizes in dialog
// units. Each item names a control class; the control is made by the factory registered
// under that name. "button" and "edit" are always there; others, such as the hyperlink
// class, are registered by the program at start-up. A template that names a class nobody
// registered builds no dialog at all.
#include <QByteArray>
#include <QFont>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QWidget;

namespace vandrel::shell {

// Win32 style bits the templates use.
enum : std::uint32_t {
  WS_POPUP = 0x80000000,
  WS_CHILD = 0x40000000,
  WS_VISIBLE = 0x10000000,
  WS_CAPTION = 0x00C00000,
  WS_VSCROLL = 0x00200000,
  WS_SYSMENU = 0x00080000,
  WS_TABSTOP = 0x00010000,
  DS_CENTER = 0x0800,
  BS_DEFPUSHBUTTON = 0x0001,
  ES_MULTILINE = 0x0004,
  ES_READONLY = 0x0800,
  WS_EX_TOOLWINDOW = 0x00000080,
  WS_EX_CLIENTEDGE = 0x00000200,
  WS_EX_STATICEDGE = 0x00020000,
};

struct DialogItem {
  int id = 0;
  QString className;
  QString text;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  QRect units;  // position and size in dialog units
};

struct DialogTemplate {
  std::uint32_t helpId = 0;
  std::uint32_t exStyle = 0;
  std::uint32_t style = 0;
  QRect units;
  QString title;
  int fontPoints = 8;
  QString fontFace;
  int fontWeight = 0;
  bool fontItalic = false;
  int fontCharset = 1;
  std::vector<DialogItem> items;
};

// The template in its JSON form; nullopt when the text is not a complete template.
std::optional<DialogTemplate> parseDialogTemplate(const QByteArray& json);
// The template resource ":/dialog/<name>"; nullopt when missing or not a complete template.
std::optional<DialogTemplate> loadDialogTemplate(const QString& name);

// Makes the control of `item` as a child of `parent` (geometry is set by the caller).
using ControlFactory = std::function<QWidget*(const DialogItem& item, QWidget* parent)>;

// Registers `factory` under `className` (compared without regard to case, as window class
// names are). Returns false, changing nothing, when the name is taken.
bool registerControlClass(const QString& className, ControlFactory factory);
// Removes a class; false when there was none. The program never does this; tests do.
bool unregisterControlClass(const QString& className);
bool isControlClassRegistered(const QString& className);

// Pixels for dialog units, from the average character width and the height of `font`:
// x pixels = units x width / 4, y pixels = units x height / 8, rounded to nearest.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  QRect toPixels(const QRect& units) const;
  int baseWidth() const { return m_baseX; }
  int baseHeight() const { return m_baseY; }

 private:
  int m_baseX, m_baseY;
};

// The template's font: `fontFace` at `fontPoints` for the display's pixels per inch.
QFont templateFont(const DialogTemplate& t, int logicalDpiY);

// Fills `dialog` (an empty QDialog) from the template: the template font, the client size,
// one control per item with its identifier, its text and its style bits applied, buttons
// reporting their clicks through `command` (the WM_COMMAND path). Then runs `init` (the
// WM_INITDIALOG step), centres the dialog on the work area for DS_CENTER and shows it for
// WS_VISIBLE. Returns false, having created no control, when an item names a class that is
// not registered.
bool buildDialog(QDialog* dialog, const DialogTemplate& t, const std::function<void(int)>& command,
                 const std::function<void()>& init);

// The control with identifier `id` of a dialog built by buildDialog(); nullptr when none.
QWidget* dialogItem(const QWidget* dialog, int id);

// Integer a x b / c rounded to nearest, as Win32's MulDiv.
int mulDiv(int a, int b, int c);

}  // namespace vandrel::shell
