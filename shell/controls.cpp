/*
 * Builds Qt dialogs from JSON dialog templates, using a registry of control factories keyed by
 * lower-cased class name. loadDialogTemplate reads a resource and hands it to parseDialogTemplate,
 * which rejects the whole template if any required field is missing or out of range. buildDialog
 * first checks that every item's class is registered. It then sets the window flags and font,
 * sizes the dialog and each control by converting dialog units to pixels, and tags each control
 * with its item id so dialogItem can find it later. The registry table is the one state shared by
 * all these functions.
 */
#include "shell/controls.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <cstdlib>

#include "platform/look.h"
#include "platform/window_hints.h"
#include "shell/shell_resources.h"

namespace vandrel::shell {
namespace {

// Name of the dynamic property holding each control's item id; buildDialog sets it and dialogItem
// reads it.
constexpr char kItemIdProperty[] = "vandrelControlId";

QWidget* makeButton(const DialogItem& item, QWidget* parent) {
  auto* b = new QPushButton(item.text, parent);
  // Only the template's BS_DEFPUSHBUTTON button is the default; without setAutoDefault(false), Qt
  // would make any push button default while it has focus.
  b->setDefault(item.style & BS_DEFPUSHBUTTON);
  b->setAutoDefault(false);
  return b;
}

QWidget* makeEdit(const DialogItem& item, QWidget* parent) {
  const bool readOnly = item.style & ES_READONLY;
  if (!(item.style & ES_MULTILINE)) {
    auto* e = new QLineEdit(item.text, parent);
    e->setReadOnly(readOnly);
    return e;
  }
  auto* e = new QPlainTextEdit(item.text, parent);
  e->setReadOnly(readOnly);
  // A multi-line edit without a horizontal scroll bar wraps its lines at its width.
  e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The vertical bar is shown only for WS_VSCROLL and never appears on demand.
  e->setVerticalScrollBarPolicy((item.style & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn
                                                          : Qt::ScrollBarAlwaysOff);
  // A read-only field keeps its text selectable by both mouse and keyboard, so it can still be
  // copied.
  if (readOnly)
    e->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  return e;
}

// The function-local static is built on first use, so registrations made from other static
// initialisers still find the table; the built-in keys are already lower case, as classKey
// requires.
QMap<QString, ControlFactory>& classes() {
  static QMap<QString, ControlFactory> table{
      {QStringLiteral("button"), makeButton},
      {QStringLiteral("edit"), makeEdit},
  };
  return table;
}

// Lower-casing makes lookups ignore case, so "Button", "BUTTON" and "button" all name one class.
QString classKey(const QString& name) { return name.toLower(); }

// Accepts whole JSON numbers from 0 to 0xFFFFFFFF (12 passes; 12.5 and -1 fail). Strings are
// parsed with base 0: "0x90C008C4" reads as hex, "010" as octal and "12" as decimal. The range
// test comes before the cast so that the cast is always defined.
std::optional<std::uint32_t> number(const QJsonValue& v) {
  if (v.isDouble()) {
    const double d = v.toDouble();
    if (d < 0 || d > 0xFFFFFFFFu || d != static_cast<std::uint32_t>(d)) return std::nullopt;
    return static_cast<std::uint32_t>(d);
  }
  if (v.isString()) {  // styles are written in hexadecimal, "0x90C008C4"
    bool ok = false;
    const std::uint32_t n = v.toString().toUInt(&ok, 0);
    if (ok) return n;
  }
  return std::nullopt;
}

// Each of x, y, cx and cy must be present and at most 0x7FFF; for example 10, 20, 100, 50 passes,
// while 40000 or -5 gives nullopt.
std::optional<QRect> unitsRect(const QJsonObject& o) {
  const auto x = number(o.value("x")), y = number(o.value("y"));
  const auto cx = number(o.value("cx")), cy = number(o.value("cy"));
  if (!x || !y || !cx || !cy || *x > 0x7FFF || *y > 0x7FFF || *cx > 0x7FFF || *cy > 0x7FFF)
    return std::nullopt;
  return QRect(int(*x), int(*y), int(*cx), int(*cy));
}

}  // namespace

int mulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const long long p = static_cast<long long>(a) * b;
  const long long half = std::llabs(c) / 2;
  const long long q = (p >= 0) == (c > 0) ? (std::llabs(p) + half) / std::llabs(c)
                                          : -((std::llabs(p) + half) / std::llabs(c));
  return static_cast<int>(q);
}

// Required fields are helpId, exStyle, style, the rectangle, font points, weight, charset, a
// string face and an items array. A missing title reads as empty and a missing italic as false.
std::optional<DialogTemplate> parseDialogTemplate(const QByteArray& json) {
  QJsonParseError err{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  DialogTemplate t;
  const auto helpId = number(o.value("helpId")), exStyle = number(o.value("exStyle"));
  const auto style = number(o.value("style"));
  const auto rect = unitsRect(o);
  const QJsonObject font = o.value("font").toObject();
  const auto points = number(font.value("points")), weight = number(font.value("weight"));
  const auto charset = number(font.value("charset"));
  if (!helpId || !exStyle || !style || !rect || !points || !weight || !charset ||
      !font.value("face").isString() || !o.value("items").isArray())
    return std::nullopt;
  t.helpId = *helpId;
  t.exStyle = *exStyle;
  t.style = *style;
  t.units = *rect;
  t.title = o.value("title").toString();
  t.fontPoints = static_cast<int>(*points);
  t.fontFace = font.value("face").toString();
  t.fontWeight = static_cast<int>(*weight);
  t.fontItalic = font.value("italic").toBool();
  t.fontCharset = static_cast<int>(*charset);
  // Point sizes outside 1 to 144 reject the template.
  if (t.fontPoints < 1 || t.fontPoints > 144) return std::nullopt;
  // An item that is not an object reads as an empty object, fails the checks below and rejects the
  // whole template.
  for (const QJsonValue& v : o.value("items").toArray()) {
    const QJsonObject io = v.toObject();
    DialogItem item;
    const auto id = number(io.value("id")), is = number(io.value("style"));
    const auto ix = number(io.value("exStyle"));
    const auto ir = unitsRect(io);
    if (!id || !is || !ix || !ir || !io.value("class").isString()) return std::nullopt;
    // Only the low 16 bits are kept, so an id of 0x10001 becomes 1.
    item.id = static_cast<int>(*id & 0xFFFF);
    item.className = io.value("class").toString();
    item.text = io.value("text").toString();
    item.style = *is;
    item.exStyle = *ix;
    item.units = *ir;
    t.items.push_back(item);
  }
  return t;
}

std::optional<DialogTemplate> loadDialogTemplate(const QString& name) {
  QFile f(resourcePath(QStringLiteral("dialog"), name));
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return parseDialogTemplate(f.readAll());
}

bool registerControlClass(const QString& className, ControlFactory factory) {
  const QString key = classKey(className);
  // Empty names, empty factories and names already taken are all refused, and the table is left
  // unchanged.
  if (key.isEmpty() || !factory || classes().contains(key)) return false;
  classes().insert(key, std::move(factory));
  return true;
}

bool unregisterControlClass(const QString& className) {
  return classes().remove(classKey(className)) > 0;
}

bool isControlClassRegistered(const QString& className) {
  return classes().contains(classKey(className));
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics fm(font);
  // The system's average character width: the 52 letters' width halved over 26, rounded.
  const int letters =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // With the 52 letters 364 px wide: 364/26 = 14 px per two letters, and (14+1)/2 = 7 rounds the
  // half. The floor of 1 keeps every base non-zero.
  m_baseX = std::max(1, (letters / 26 + 1) / 2);
  m_baseY = std::max(1, fm.height());
}

QRect DialogUnits::toPixels(const QRect& u) const {
  // Horizontal units are quarters of the base width and vertical units are eighths of the base
  // height. With bases 7×16, x = 10 gives (70+2)/4 = 18 px and y = 8 gives 16 px.
  return QRect(mulDiv(u.x(), m_baseX, 4), mulDiv(u.y(), m_baseY, 8), mulDiv(u.width(), m_baseX, 4),
               mulDiv(u.height(), m_baseY, 8));
}

QFont templateFont(const DialogTemplate& t, int logicalDpiY) {
  QFont f(t.fontFace);
  // At 8 points and 96 dpi: (768+36)/72 = 11 px, rounded from 10.67. A weight of 0 keeps the
  // face's default weight; other weights are clamped to Qt's 1–1000 range.
  f.setPixelSize(std::max(1, mulDiv(t.fontPoints, logicalDpiY, 72)));
  if (t.fontWeight > 0) f.setWeight(static_cast<QFont::Weight>(std::clamp(t.fontWeight, 1, 1000)));
  f.setItalic(t.fontItalic);
  return f;
}

bool buildDialog(QDialog* dialog, const DialogTemplate& t, const std::function<void(int)>& command,
                 const std::function<void()>& init) {
  // Every class is checked before anything is changed, so a failing template leaves the dialog
  // untouched.
  for (const DialogItem& item : t.items)
    if (!isControlClassRegistered(item.className)) return false;

  Qt::WindowFlags flags = (t.exStyle & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Dialog;
  flags |= Qt::CustomizeWindowHint;
  // WS_CAPTION is two bits, and a caption needs both of them.
  if ((t.style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (t.style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  dialog->setWindowFlags(flags);
  dialog->setWindowTitle(t.title);
  // The window manager is asked for what the styles allow: moving by a caption, closing and
  // a window menu by the system menu.
  platform::setWindowAbilities(dialog, {.move = (t.style & WS_CAPTION) == WS_CAPTION,
                                        .close = (t.style & WS_SYSMENU) != 0,
                                        .menu = (t.style & WS_SYSMENU) != 0});
  platform::fillBackground(dialog, clBtnFace);

  const QFont font = templateFont(t, dialog->logicalDpiY());
  dialog->setFont(font);
  const DialogUnits du(font);
  dialog->setFixedSize(du.toPixels(t.units).size());

  QWidget* firstTabStop = nullptr;
  for (const DialogItem& item : t.items) {
    // The lookup cannot miss, because every class was checked above.
    QWidget* w = classes().value(classKey(item.className))(item, dialog);
    w->setProperty(kItemIdProperty, item.id);
    w->setGeometry(du.toPixels(item.units));
    // Only WS_TABSTOP items take focus; the first of them gets the focus when the dialog is shown.
    w->setFocusPolicy((item.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
    if (item.style & WS_TABSTOP && !firstTabStop) firstTabStop = w;
    if (auto* frame = qobject_cast<QFrame*>(w)) {
      if (item.exStyle & WS_EX_CLIENTEDGE)
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      else if (item.exStyle & WS_EX_STATICEDGE)
        frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      const int id = item.id;
      // The id is captured by value, and each click calls command, so command must be set whenever
      // the template has buttons.
      QObject::connect(button, &QAbstractButton::clicked, dialog, [command, id] { command(id); });
    }
    w->setVisible(item.style & WS_VISIBLE);
  }
  // init runs after all controls exist, so it can fill them through dialogItem, and before
  // centring and showing.
  if (init) init();
  if (t.style & DS_CENTER) {
    // The dialog is centred on its parent's screen, or on the primary screen when it has no
    // parent; availableGeometry leaves out taskbars and docks.
    const QScreen* screen = dialog->parentWidget() ? dialog->parentWidget()->screen()
                                                   : QGuiApplication::primaryScreen();
    if (screen) {
      QRect r(QPoint(), dialog->size());
      r.moveCenter(screen->availableGeometry().center());
      dialog->move(r.topLeft());
    }
  }
  if (t.style & WS_VISIBLE) {
    dialog->show();
    // The new dialog is the active window, its first tab stop has the focus.
    dialog->raise();
    dialog->activateWindow();
    if (firstTabStop) firstTabStop->setFocus(Qt::OtherFocusReason);
  }
  return true;
}

QWidget* dialogItem(const QWidget* dialog, int id) {
  if (!dialog) return nullptr;
  // Only direct children are searched. Checking isValid stops a child without the property, whose
  // toInt() is 0, from matching id 0.
  for (QWidget* w : dialog->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (w->property(kItemIdProperty).toInt() == id && w->property(kItemIdProperty).isValid())
      return w;
  return nullptr;
}

}  // namespace vandrel::shell
