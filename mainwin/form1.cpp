// The main window: creation, the activity log and the window's own commands (help, about,
// splash, close). Layout, band list, analysis commands and export live in form1_*.cpp.
#include "mainwin/form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTime>

#include "core/bmp.h"
#include "mainwin/form1_parts.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/settings_store.h"
#include "platform/system.h"
#include "platform/window_hints.h"
#include "platform/window_menu.h"
#include "platform/window_placement.h"
#include "products/log_text.h"
#include "products/pipeline.h"
#include "shell/shell_resources.h"
#include "shell/splash.h"
#include "shell/text_dialog.h"
#include "viewer/image_view.h"

namespace vandrel {

QString AppTitle;
TForm1* Form1 = nullptr;

namespace detail {

QString fromLocal(const std::string& s) { return QString::fromLocal8Bit(s); }
std::string toLocal(const QString& s) { return s.toLocal8Bit().toStdString(); }

namespace {
constexpr int kPathBytesRole = Qt::UserRole;
}  // namespace

void addBandEntry(QListWidget& list, const std::string& path) {
  auto* item = new QListWidgetItem(fromLocal(path));
  item->setData(kPathBytesRole, QByteArray::fromStdString(path));
  list.addItem(item);
}

std::vector<std::string> bandPaths(const QListWidget& list) {
  std::vector<std::string> paths;
  for (int i = 0; i < list.count(); ++i) {
    const QVariant bytes = list.item(i)->data(kPathBytesRole);
    paths.push_back(bytes.isValid() ? bytes.toByteArray().toStdString()
                                    : toLocal(list.item(i)->text()));
  }
  return paths;
}

namespace store = platform::store;
const QString kProgramKey = QStringLiteral("Software\\Morvaine");

std::optional<QByteArray> storedText(const QString& value) {
  if (const auto hive = store::hiveKey(store::HKEY_LOCAL_MACHINE, store::KEY_READ))
    if (const auto key = store::openKey(*hive, kProgramKey, store::KEY_READ))
      if (const auto found = store::queryValue(*key, value); found && found->type == store::REG_SZ)
        return found->data.left(found->data.indexOf('\0'));
  return std::nullopt;
}

void storeText(const QString& value, const QByteArray& text) {
  const std::uint32_t access = store::KEY_READ | store::KEY_WRITE;
  if (const auto hive = store::hiveKey(store::HKEY_LOCAL_MACHINE, access))
    if (const auto key = store::createKey(*hive, kProgramKey, access))
      store::setValue(*key, value, store::REG_SZ, text + '\0');
}

}  // namespace detail

using detail::toLocal;
using viewer::fitContent;

namespace {

const QString kLogFile = QString::fromLatin1(kLogFileName);

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  buildComponents();
  platform::setProgressSink(
      [this](const QString& what, qint64 done, qint64 total) { showProgress(what, done, total); });
  platform::guarded([this] { FormCreate(); });
}

TForm1::~TForm1() {
  platform::setProgressSink({});
  if (Form1 == this) Form1 = nullptr;
}

void TForm1::FormCreate() {
  // The window menu: no maximise, restore, move or size entries to take away here (the menu
  // never offers them); then Help and About.
  SystemMenu = new platform::WindowMenu(this);
  SystemMenu->addSeparator();
  SystemMenu->addCommand(QStringLiteral("Help"), CMD_HELP);
  SystemMenu->addCommand(QStringLiteral("About"), CMD_ABOUT);
  connect(SystemMenu, &platform::WindowMenu::command, this,
          [this](int id) { platform::guarded([this, id] { sysmsg(id); }); });
  // Window managers keep Alt+Space for their own menu: ours also opens on the menu key and on
  // a right-click anywhere without a menu of its own. The window manager is asked to offer
  // no maximise, move or resize either.
  SystemMenu->openOnRightClick(this);
  platform::setWindowAbilities(this, {.minimise = true, .close = true, .menu = true});

  fitToWorkArea();

  Image4->place(2, 10, Image4->controlRect().width(), 0);
  Image1->place(2, 10, Image1->controlRect().width(), 0);
  Image2->place(2, Image2->controlRect().y(), Image2->controlRect().width(), 0);
  Image3->place(2, Image3->controlRect().y(), Image3->controlRect().width(), 0);
  fitContent(ScrollBox1);
  fitContent(ScrollBox2);

  PageControl1->setFocus();
  debugview(QStringLiteral("Welcome to Vandrel"));

  const QByteArray copyright = shell::LoadResText(QStringLiteral("myCR"));
  AppTitle = copyright.isEmpty() ? QStringLiteral("Vandrel")
                                 : QStringLiteral("Vandrel - ") + QString::fromUtf8(copyright);
  setWindowTitle(AppTitle);

  loadBandList();
  loadEnhancement();
  loadLevelOptions();
}

void TForm1::fitToWorkArea() {
  // The window, frame included, covers the work area exactly and stays there: placed again
  // once the window manager has framed it, when it is moved anyway and when the work area
  // changes.
  platform::pinToWorkArea(this);
}

void TForm1::debugview(const QString& msg) {
  // The tone starts before the line is added and sounds while the window goes on.
  if (CheckBox1->isChecked()) platform::BeepAsync(1000, 300);
  // Control characters of a file name are written out, so that a name cannot forge lines.
  ListBox1->addItem(platform::TimeToStr(QTime::currentTime()) + QStringLiteral(" - ") +
                    QString::fromStdString(printableText(msg.toStdString())));
  ListBox1->setCurrentRow(ListBox1->count() - 1);
  ListBox1->scrollToBottom();
}

QPushButton* TForm1::showHistogramButton() { return Button1; }

QRect TForm1::outerBounds() const { return frameGeometry(); }

QStringList TForm1::logLines() const {
  QStringList lines;
  for (int i = 0; i < ListBox1->count(); ++i) lines << ListBox1->item(i)->text();
  return lines;
}

void TForm1::ListBox1DblClick() {
  // The box offers Yes and No only; closing it without either keeps the file as it is.
  if (QFileInfo::exists(kLogFile) &&
      platform::dialogs().yesNoBox(this, QStringLiteral("There's already a logfile. Overwrite?"),
                                   QStringLiteral("Confirm!")) != platform::Answer::Yes)
    return;
  QByteArray text;
  for (const QString& line : logLines()) text += line.toLocal8Bit() + "\r\n";
  writeFileAtomically(toLocal(kLogFile), {reinterpret_cast<const std::uint8_t*>(text.constData()),
                                          static_cast<std::size_t>(text.size())});
}

void TForm1::Help1Click() {
  if (SystemMenu) SystemMenu->trigger(CMD_HELP);
}

void TForm1::Aboutthisprogram1Click() {
  if (SystemMenu) SystemMenu->trigger(CMD_ABOUT);
}

void TForm1::sysmsg(int cmdType) {
  QByteArray first, second;
  if (cmdType == CMD_ABOUT) {
    first = shell::LoadResText(QStringLiteral("myabout"));
    second = shell::LoadResText(QStringLiteral("mycont"));
  } else if (cmdType == CMD_HELP) {
    first = shell::LoadResText(QStringLiteral("mylic"));
    second = shell::LoadResText(QStringLiteral("myhelp"));
  } else {
    return;
  }
  shell::ShowTextDialog(this, first + "\r\n\r\n\r\n\r\n" + second, AppTitle);
}

void TForm1::Button6Click() { shell::ShowSplash(); }

void TForm1::closeEvent(QCloseEvent* event) {
  platform::guarded([this] { FormClose(); });
  event->accept();
  // Closing the main window ends the program: the other top-level windows go with it.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this && w->isVisible() && w->isWindow()) w->close();
}

}  // namespace vandrel
