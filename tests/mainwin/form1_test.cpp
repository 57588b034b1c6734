// The main window driven as a user would, every modal question answered through the dialog
// seam: log lines, enabled states, images and files written.
#include "mainwin/form1.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTableView>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <mutex>

#include "core/bmp.h"
#include "core/layers.h"
#include "formats/gdal/gdal_bands.h"
#include "histogram/histowindow.h"
#include "mainwin/levels_dialog.h"
#include "mainwin/rgbchoice.h"
#include "platform/events.h"
#include "platform/scripted_dialogs.h"
#include "platform/settings_store.h"
#include "platform/system.h"
#include "platform/window_menu.h"
#include "products/products.h"
#include "tests/mainwin/window_sandbox.h"
#include "viewer/image_view.h"

using namespace vandrel;
using platform::Answer;
using platform::ScriptedDialogs;
namespace store = platform::store;

namespace {

using Kind = ScriptedDialogs::Kind;

// The band choice dialog answered with these positions, then "&OK".
std::function<int(QDialog&)> choose(int red, int green, int blue) {
  // Captures the three indices by value so the handler outlives this call. An index of -1 leaves
  // that colour with no band, as the no-choice refusal uses. The dialog's own result is returned,
  // so an accepted dialog reports Accepted to the form.
  return [=](QDialog& d) {
    auto& rgb = dynamic_cast<TRGBch&>(d);
    rgb.ComboBox1->setCurrentIndex(red);
    rgb.ComboBox2->setCurrentIndex(green);
    rgb.ComboBox3->setCurrentIndex(blue);
    rgb.Button1->click();
    return rgb.result();
  };
}

// The bytes of a literal, zero bytes in it included.
template <std::size_t N>
QByteArray raw(const char (&text)[N]) {
  // N counts the literal's terminating zero, so N - 1 keeps every written byte, embedded zeros
  // included, which a const char* constructor would stop at. For raw("a\0b"), N is 4 and the array
  // holds 3 bytes.
  return QByteArray(text, N - 1);
}

// The band choice dialog closed with what it shows on opening.
int pressOk(QDialog& d) {
  // The reference cast throws std::bad_cast when some other dialog arrives, instead of clicking a
  // button it does not have.
  dynamic_cast<TRGBch&>(d).Button1->click();
  return d.result();
}

}  // namespace

// Each test builds its form through makeForm, which also sets the global Form1 that messages and
// setBandList read. init enters a fresh sandbox; cleanup deletes the form and any histogram window
// before leaving it.
class Form1Test : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  // Each _data slot fills the rows that the slot of the same name reads with QFETCH; the test runs
  // once per row.
  void creationLaysOutTheWindow_data();
  void creationLaysOutTheWindow();
  void creationStartsTheLogAndTheStates();
  void bandListStartsFromTheStore_data();
  void bandListStartsFromTheStore();
  void closingStoresTheBandList();
  void closingWithAnUnwritableStoreShowsTheStoresBox();
  void hostileStoreContents_data();
  void hostileStoreContents();
  void addFileAdmitsOnlyBitmapsUpToSeven();
  void deleteEntryRemovesTheSelectedOrFirst();
  void loadEnablesTheCommandsOnlyWhenItCompletes();
  void loadErrorIsShownByTheErrorDisplay();
  void combineDrawsTheChosenBands();
  void bandChoiceListsTheFileNames();
  void combineRefusesWhatItCannotDraw_data();
  void combineRefusesWhatItCannotDraw();
  void classifyAnsweredNoDoesNothing();
  void classifyShowsTheResultsOneUnderAnother();
  void classifyKeepsItsBandsWhileNestedCommandsRun();
  void enhancementIsShownRememberedAndNeverSaved();
  void bandChoiceAlsoChoosesTheEnhancement_data();
  void bandChoiceAlsoChoosesTheEnhancement();
  void readoutShowsEveryBandUnderTheMouse_data();
  void readoutShowsEveryBandUnderTheMouse();
  void resultImagesAreSavedUnderTheChosenName_data();
  void resultImagesAreSavedUnderTheChosenName();
  void savingOverAnExistingFileAsksFirst();
  void logIsSavedWithCrLfLines();
  void helpAndAboutButtonsTakeTheWindowMenuPath();

  void addFileAdmitsScenesCountingTheirLayers();
  void sceneLoadsAsItsBandFilesWithItsLines();
  void sceneLoadShowsProgressAndItsLevels();
  void sceneLoadLogsEachLayerAsItIsDoneAndCancelsThere();
  void sceneRefusals_data();
  void sceneRefusals();
  void levelOptionsAreChosenStoredAndUsed();
  void readoutOfASceneShowsMapAndRawValues_data();
  void readoutOfASceneShowsMapAndRawValues();
  void readoutOfAProductShowsReflectance();

 private:
  TForm1* makeForm();
  QString path(const QString& name) const { return m_sandbox.path(name); }
  // A band file: grey 24-bit BMP whose pixel (x, y) has the band byte value(x, y).
  QString writeBand(const QString& name, int w, int h, const std::function<int(int, int)>& value);
  // The type defaults to a plain string value; callers pass the bytes with the terminating zero
  // already appended.
  void storeBandList(const QByteArray& data, std::uint32_t type = store::REG_SZ);
  QByteArray storedBandList() const;
  QStringList messages() const;  // the log without its time stamps
  void setBandList(const QStringList& entries);
  void loadBands(const QStringList& entries);
  // A form that opens scenes through GDAL, as the desktop program's.
  TForm1* makeSceneForm();
  void hoverOnComposite(TForm1* form, const QPoint& mouse);

  // Holds the temporary folder, the store's files under its reg folder and the scripted dialogs
  // that answer every modal question.
  test::WindowSandbox m_sandbox;
};

void Form1Test::init() {
  m_sandbox.enter();
  if (QTest::currentTestFailed()) return;
}

// The histogram window goes before the main window, and both globals are reset to null so the next
// test starts without stale pointers. The sandbox is left last, once nothing of the form remains.
void Form1Test::cleanup() {
  delete Histowindow;
  Histowindow = nullptr;
  delete Form1;
  Form1 = nullptr;
  m_sandbox.leave();
}

// Every test goes through here so the global Form1 points at the form under test. A test that
// deletes Form1 and calls this again gets a fresh form that reads the store anew, as a restart
// would.
TForm1* Form1Test::makeForm() {
  Form1 = new TForm1;
  return Form1;
}

TForm1* Form1Test::makeSceneForm() {
  TForm1* form = makeForm();
  // From here on, scene entries such as GeoTIFFs and metadata files are opened through
  // gdal::openBandArgument.
  form->setSceneOpener(gdal::openBandArgument);
  return form;
}

// Sends a plain mouse move with no buttons straight to Image4, so the readout updates without the
// real cursor moving. The global position is mapped only to keep the event consistent.
void Form1Test::hoverOnComposite(TForm1* form, const QPoint& mouse) {
  QMouseEvent move(QEvent::MouseMove, QPointF(mouse), QPointF(form->Image4->mapToGlobal(mouse)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(form->Image4, &move);
}

QString Form1Test::writeBand(const QString& name, int w, int h,
                             const std::function<int(int, int)>& value) {
  // Files go into the sandbox folder, so each test's bands disappear with it.
  const QString file = m_sandbox.path(name);
  test::writeGreyBand(file, w, h, value);
  return file;
}

// Opens the HKEY_LOCAL_MACHINE hive for reading and writing, creates the key, then writes the
// value under the name the form reads at start and writes at close. The bytes are written exactly
// as given.
void Form1Test::storeBandList(const QByteArray& data, std::uint32_t type) {
  const std::uint32_t rw = store::KEY_READ | store::KEY_WRITE;
  const auto key = store::createKey(*store::hiveKey(store::HKEY_LOCAL_MACHINE, rw),
                                    QStringLiteral("Software\\Morvaine"), rw);
  // QVERIFY returns only from this helper, so the calling test carries on after a failure, though
  // it is already marked failed.
  QVERIFY(key);
  QVERIFY(store::setValue(*key, QStringLiteral("Vandrel.BMPs"), type, data));
}

// Reads the value's backing file directly. As the expected values show, the file holds the type
// name and a newline before the bytes. A missing file gives "(none)", which no expectation
// matches.
QByteArray Form1Test::storedBandList() const {
  QFile file(m_sandbox.path(
      QStringLiteral("reg/HKEY_LOCAL_MACHINE/Software/Morvaine/Vandrel.BMPs.value")));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

QStringList Form1Test::messages() const { return test::logMessages(*Form1); }

// Replaces the list widget's items directly, bypassing the add dialog and its checks on file type
// and on the seven-entry limit.
void Form1Test::setBandList(const QStringList& entries) {
  Form1->ListBox2->clear();
  Form1->ListBox2->addItems(entries);
}

// Loads synchronously through the Load button's handler and requires the success line as the last
// log line, so any refusal or error box fails the test here.
void Form1Test::loadBands(const QStringList& entries) {
  setBandList(entries);
  Form1->Button3Click();
  QCOMPARE(messages().last(),
           QStringLiteral("Success: Loaded the bitmaps (including pre-computations)."));
}

// ---- Window ---------------------------------------------------------------------------------

void Form1Test::creationLaysOutTheWindow_data() {
  // Each geometry is relative to the widget's parent. The images have height 0 because no picture
  // is shown yet.
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::newRow("SpeedButton2") << "SpeedButton2" << QRect(8, 0, 75, 25);
  QTest::newRow("SpeedButton3") << "SpeedButton3" << QRect(8, 28, 75, 25);
  QTest::newRow("Button6") << "Button6" << QRect(8, 56, 75, 25);
  QTest::newRow("ListBox2") << "ListBox2" << QRect(102, 2, 261, 77);
  QTest::newRow("Button2") << "Button2" << QRect(366, 2, 55, 77);
  QTest::newRow("CheckBox1") << "CheckBox1" << QRect(424, 2, 107, 17);
  QTest::newRow("Button3") << "Button3" << QRect(4, 6, 147, 25);
  QTest::newRow("Button4") << "Button4" << QRect(160, 6, 169, 25);
  QTest::newRow("Button5") << "Button5" << QRect(338, 6, 119, 25);
  QTest::newRow("Button1") << "Button1" << QRect(464, 6, 103, 25);
  QTest::newRow("Image4") << "Image4" << QRect(2, 10, 105, 0);
  QTest::newRow("Image1") << "Image1" << QRect(2, 10, 105, 0);
  QTest::newRow("Image2") << "Image2" << QRect(2, 126, 105, 0);
  QTest::newRow("Image3") << "Image3" << QRect(2, 122, 105, 0);
}

void Form1Test::creationLaysOutTheWindow() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  TForm1* form = makeForm();
  form->show();
  // Geometries are compared only once the window is exposed, after layout has run.
  QVERIFY(QTest::qWaitForWindowExposed(form));
  auto* widget = form->findChild<QWidget*>(name);
  QVERIFY(widget);
  QCOMPARE(widget->geometry(), geometry);

  // The stack: 83-pixel band panel on top, the 50-pixel log at the bottom, pages between,
  // all over the work area.
  const QRect area = platform::workArea();
  // QTRY_COMPARE polls up to its default timeout, since the frame may reach the work area only
  // after the window manager has placed it.
  QTRY_COMPARE(form->frameGeometry(), area);
  QCOMPARE(form->Panel1->geometry(), QRect(0, 0, form->width(), 83));
  QCOMPARE(form->ListBox1->geometry(), QRect(0, form->height() - 50, form->width(), 50));
  // 133 is the band panel's 83 plus the log's 50, so the pages fill exactly the height between
  // them.
  QCOMPARE(form->PageControl1->geometry(), QRect(0, 83, form->width(), form->height() - 133));
  QCOMPARE(form->Panel2->geometry().topLeft(), QPoint(0, 0));
  QCOMPARE(form->Panel2->height(), 39);
  QCOMPARE(form->ListView1->width(), 234);
  QCOMPARE(form->minimumSize(), form->maximumSize());  // not resizable
  QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
}

void Form1Test::creationStartsTheLogAndTheStates() {
  TForm1* form = makeForm();
  QCOMPARE(messages(), QStringList{"Welcome to Vandrel"});
  // "<time of day> - <message>", the time in the locale's long format (seconds included).
  QVERIFY(QRegularExpression(
              QStringLiteral("^\\S*\\d{1,2}\\D+\\d\\d\\D+\\d\\d\\S*( \\S+)? - Welcome to Vandrel$"))
              .match(form->logLines()[0])
              .hasMatch());
  // AppTitle may carry a suffix after "Vandrel - ", so only its start is fixed.
  QVERIFY(AppTitle == QStringLiteral("Vandrel") || AppTitle.startsWith("Vandrel - "));
  QCOMPARE(form->windowTitle(), AppTitle);
  // On a fresh window only Load is enabled; combine, classify and the histogram wait for a
  // completed load.
  QVERIFY(form->Button3->isEnabled());
  QVERIFY(!form->Button4->isEnabled());
  QVERIFY(!form->Button5->isEnabled());
  QVERIFY(!form->Button1->isEnabled());
  QVERIFY(!form->CheckBox1->isChecked());
  QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet2);
  QCOMPARE(form->PageControl1->tabText(0), QStringLiteral("combined RGB"));
  QCOMPARE(form->PageControl1->tabText(1), QStringLiteral("Results"));
  QCOMPARE(form->Image4->toolTip(), QStringLiteral("Double click to save the picture."));

  // Separators are written as "-" so the expected list shows where they sit.
  QStringList entries;
  for (QAction* a : form->SystemMenu->menu()->actions())
    entries << (a->isSeparator() ? "-" : a->text());
  QCOMPARE(entries, (QStringList{"Minimise", "-", "Close", "-", "Help", "About"}));
  QStringList popup;
  for (QAction* a : form->PopupMenu1->actions()) popup << a->text();
  QCOMPARE(popup, (QStringList{"Delete entry", "Add entry"}));
  QCOMPARE(form->ListBox2->contextMenuPolicy(), Qt::CustomContextMenu);

  // "Sound notification": one tone per line, sounding on the tone player's thread while the
  // lines are added at once.
  std::mutex toneMutex;
  // The tone callback runs on the player's thread, so every access to tones goes through the
  // mutex. played returns a copy taken under the lock.
  QList<std::pair<int, int>> tones;
  platform::setToneOutput([&](int hz, int ms) {
    std::lock_guard lock(toneMutex);
    tones.append({hz, ms});
  });
  const auto played = [&] {
    std::lock_guard lock(toneMutex);
    return tones;
  };
  // With the box checked, each new line sounds one tone: a and b give two tones, and c, added
  // after unchecking, gives none. The count 3 is the welcome line plus a and b.
  form->CheckBox1->setChecked(true);
  form->debugview(QStringLiteral("a"));
  form->debugview(QStringLiteral("b"));
  QCOMPARE(form->ListBox1->count(), 3);
  form->CheckBox1->setChecked(false);
  form->debugview(QStringLiteral("c"));
  // QTRY waits for the player's thread to deliver both tones, each 1000 Hz for 300 ms.
  QTRY_COMPARE(played(), (QList<std::pair<int, int>>{{1000, 300}, {1000, 300}}));
  // An empty output removes the hook, so the player no longer calls a lambda that refers to locals
  // about to go out of scope.
  platform::setToneOutput({});

  // Every new line is selected, so the log shows the newest.
  for (int i = 0; i < 5; ++i) form->debugview(QString::number(i));
  // The log now holds the welcome line, a, b, c and 0 to 4, nine lines, so the newest is row 8.
  QCOMPARE(form->ListBox1->currentRow(), 8);

  // A file name's control characters cannot start a line of their own or reach a terminal.
  form->debugview(QStringLiteral("Success: b\n12:00:00 - x\x1b[2J\u009b.bmp saved."));
  // The newline and the other control characters come out as backslash escapes, and the rest of
  // the line stays as it was.
  QCOMPARE(messages().last(),
           QStringLiteral("Success: b\\n12:00:00 - x\\x1b[2J\\u009b.bmp saved."));
}

// ---- Band list ------------------------------------------------------------------------------

void Form1Test::bandListStartsFromTheStore_data() {
  QTest::addColumn<QByteArray>("stored");
  QTest::addColumn<uint>("type");
  QTest::addColumn<QStringList>("entries");
  QTest::addColumn<QStringList>("log");
  QTest::addColumn<int>("errorBoxes");
  const QStringList welcome{"Welcome to Vandrel"};
  // Type REG_NONE here means the test writes no value at all.
  QTest::newRow("nothing stored") << QByteArray() << uint(store::REG_NONE) << QStringList()
                                  << welcome << 0;
  // Nine stored entries are cut to seven, with one log line and no error box.
  QTest::newRow("nine entries keep seven")
      << QByteArray("1,2,3,4,5,6,7,8,9") << uint(store::REG_SZ)
      << QStringList{"1", "2", "3", "4", "5", "6", "7"}
      << (welcome +
          QStringList{"Error: All items from listbox which exceeded the 7 layers were discarded."})
      << 0;
  QTest::newRow("seven entries") << QByteArray("1,2,3,4,5,6,7") << uint(store::REG_SZ)
                                 << QStringList{"1", "2", "3", "4", "5", "6", "7"} << welcome << 0;
  QTest::newRow("quoted") << QByteArray("/a/x.bmp,\"/a b/y \"\"1\"\".bmp\"") << uint(store::REG_SZ)
                          << QStringList{"/a/x.bmp", "/a b/y \"1\".bmp"} << welcome << 0;
  QTest::newRow("two quotes") << QByteArray("\"\"") << uint(store::REG_SZ) << QStringList{""}
                              << welcome << 0;
  // An unquoted blank splits an entry, as the comma text reader does, so a stored path with a
  // blank must have been written quoted.
  QTest::newRow("unquoted blank splits") << QByteArray("C:\\a b.bmp") << uint(store::REG_SZ)
                                         << QStringList{"C:\\a", "b.bmp"} << welcome << 0;
  // An expandable string is read as it stands; %X% is not expanded.
  QTest::newRow("expandable string") << QByteArray("%X%\\b1.bmp") << uint(store::REG_EXPAND_SZ)
                                     << QStringList{"%X%\\b1.bmp"} << welcome << 0;
  // A binary value is still read up to its zero byte, but it also raises one error box. The
  // explicit length 16 keeps the bytes after the zero: 13 characters, the zero and two more.
  QTest::newRow("binary value") << QByteArray("b1.bmp,b2.bmp\0zz", 16) << uint(store::REG_BINARY)
                                << QStringList{"b1.bmp", "b2.bmp"} << welcome << 1;
}

void Form1Test::bandListStartsFromTheStore() {
  QFETCH(QByteArray, stored);
  QFETCH(uint, type);
  QFETCH(QStringList, entries);
  QFETCH(QStringList, log);
  QFETCH(int, errorBoxes);
  if (type != store::REG_NONE) {
    QByteArray data = stored;
    // String types are stored with the terminating zero the reader expects; the binary row already
    // holds exactly its own bytes.
    if (type != store::REG_BINARY) data.append('\0');
    storeBandList(data, type);
  }
  TForm1* form = makeForm();
  QCOMPARE(form->bandList(), entries);
  QCOMPARE(messages(), log);
  // After start the first entry is selected, or nothing when the list is empty.
  QCOMPARE(form->ListBox2->currentRow(), entries.isEmpty() ? -1 : 0);
  // Every box the form raises is recorded by the script, so this counts the boxes shown during
  // start.
  QCOMPARE(m_sandbox.script->calls().size(), errorBoxes);
  if (errorBoxes) {
    QCOMPARE(m_sandbox.script->calls()[0].kind, Kind::ErrorBox);
    QCOMPARE(m_sandbox.script->calls()[0].text,
             QStringLiteral("Error while handling registry functions."));
  }
}

void Form1Test::closingStoresTheBandList() {
  // The length 18 is the 17 characters plus the literal's terminating zero.
  storeBandList(QByteArray("1,2,3,4,5,6,7,8,9", 18));
  TForm1* form = makeForm();
  form->show();
  form->close();
  // Closing writes back only the seven kept entries, after the type line and with a terminating
  // zero: 7 + 13 + 1 = 21 bytes.
  QCOMPARE(storedBandList(), QByteArray("REG_SZ\n1,2,3,4,5,6,7\0", 21));

  delete Form1;
  form = makeForm();
  // Entries with a blank, a quote or a comma must come back quoted, with inner quotes doubled; the
  // plain entry stays bare.
  setBandList({"/x/b 1.bmp", "/x/\"q\".bmp", "/x/c,d.bmp", "/x/plain.bmp"});
  form->close();
  const QByteArray text = "\"/x/b 1.bmp\",\"/x/\"\"q\"\".bmp\",\"/x/c,d.bmp\",/x/plain.bmp";
  QCOMPARE(storedBandList(), "REG_SZ\n" + text + '\0');
  delete Form1;
  form = makeForm();  // and reads back unchanged
  QCOMPARE(form->bandList(),
           (QStringList{"/x/b 1.bmp", "/x/\"q\".bmp", "/x/c,d.bmp", "/x/plain.bmp"}));

  // An empty list still writes an empty string value rather than removing it: 7 type bytes plus
  // the zero make 8.
  setBandList({});
  form->close();
  QCOMPARE(storedBandList(), QByteArray("REG_SZ\n\0", 8));
  // None of these writes raised a box.
  QVERIFY(m_sandbox.script->calls().isEmpty());
}

void Form1Test::closingWithAnUnwritableStoreShowsTheStoresBox() {
  QFile blocker(path(QStringLiteral("file")));
  QVERIFY(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // Pointing the store below a plain file makes every path under it impossible to create. Reading
  // then finds nothing, quietly, and writing fails.
  qputenv("VANDREL_REGISTRY", QFile::encodeName(blocker.fileName() + QStringLiteral("/reg")));
  TForm1* form = makeForm();
  QCOMPARE(messages(), QStringList{"Welcome to Vandrel"});  // nothing to read: quiet
  QVERIFY(m_sandbox.script->calls().isEmpty());
  setBandList({"/x/b1.bmp"});
  form->show();
  // close still succeeds after the failed write; the error box does not keep the window open.
  QVERIFY(form->close());
  QVERIFY(!form->isVisible());
  QCOMPARE(m_sandbox.script->texts(), QStringList{"Error while handling registry functions."});
  QCOMPARE(m_sandbox.script->calls()[0].caption, QStringLiteral("Application error"));
}

void Form1Test::hostileStoreContents_data() {
  QTest::addColumn<QString>("thing");  // what stands under the value's name
  QTest::addColumn<QByteArray>("stored");
  QTest::addColumn<bool>("deleteFirst");
  QTest::addColumn<int>("entries");  // as read, before any deletion
  QTest::addColumn<int>("errorBoxes");
  QTest::addColumn<QByteArray>("storedAfterClose");
  // A lone zero byte is the empty string value that stands in for an unreadable one after close.
  const QByteArray empty(1, '\0');
  // Not read (the store's error box), and replaced itself at close, never written through.
  for (const char* thing : {"link to a file outside", "fifo", "link to a device", "huge file"})
    QTest::newRow(thing) << thing << QByteArray() << false << 0 << 1 << empty;
  // Read as bytes and written back as bytes.
  QTest::newRow("binary") << "file" << raw("\x01\xfe\xff,\x7f\x80\x1b[2J\0junk") << false << 3 << 0
                          << raw("\xfe\xff,\x7f\x80,[2J\0");
  // Deleting the first entry changes the list, so the file is rewritten, and the remaining entry's
  // bytes come back unchanged.
  QTest::newRow("not UTF-8") << "file" << raw("/del.bmp,/b\xe4nder/b1.bmp\0") << true << 2 << 0
                             << raw("/b\xe4nder/b1.bmp\0");
  // The unterminated quote reads as one entry and is written back with its quote closed, so the
  // file changes.
  QTest::newRow("unterminated quote")
      << "file" << raw("\"/a b/c.bmp\0") << false << 1 << 0 << raw("\"/a b/c.bmp\"\0");
  // An unchanged list is the row where the inode check proves the file was left in place.
  QTest::newRow("unchanged list") << "file" << raw("/a/b1.bmp,/a/b2.bmp\0") << false << 2 << 0
                                  << raw("/a/b1.bmp,/a/b2.bmp\0");
}

void Form1Test::hostileStoreContents() {
  QFETCH(QString, thing);
  QFETCH(QByteArray, stored);
  QFETCH(bool, deleteFirst);
  QFETCH(int, entries);
  QFETCH(int, errorBoxes);
  QFETCH(QByteArray, storedAfterClose);
  // Rows with no bytes still store a value first, so the value file exists before it is swapped
  // for a link, a fifo or a huge file.
  storeBandList(stored.isEmpty() ? QByteArray(1, '\0') : stored);
  const QByteArray valueFile = QFile::encodeName(
      path(QStringLiteral("reg/HKEY_LOCAL_MACHINE/Software/Morvaine/Vandrel.BMPs.value")));
  const QByteArray outside = QFile::encodeName(path(QStringLiteral("mine.txt")));
  // A file outside the store that must survive every row byte for byte.
  const QByteArray mine = raw("REG_SZ\n/home/me/b1.bmp\0");
  {
    QFile f(QFile::decodeName(outside));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(mine);
  }
  // Each special row puts something else under the value's name, so the regular file is removed
  // first.
  if (thing != QStringLiteral("file")) QCOMPARE(::unlink(valueFile.constData()), 0);
  if (thing == QStringLiteral("link to a file outside"))
    QCOMPARE(::symlink(outside.constData(), valueFile.constData()), 0);
  if (thing == QStringLiteral("fifo")) QCOMPARE(::mkfifo(valueFile.constData(), 0600), 0);
  if (thing == QStringLiteral("link to a device"))
    QCOMPARE(::symlink("/dev/zero", valueFile.constData()), 0);
  // A short valid head followed by a resize to 1 << 30 bytes, 1 GiB, makes a sparse file. The row
  // expects the store's error box instead of a read.
  if (thing == QStringLiteral("huge file")) {
    QFile f(QFile::decodeName(valueFile));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("REG_SZ\n/a/b1.bmp");
    QVERIFY(f.resize(qint64{1} << 30));  // sparse
  }
  // lstat looks at a link itself, so before records the entry under the name, not what it points
  // to.
  struct stat before {};
  QCOMPARE(::lstat(valueFile.constData(), &before), 0);

  TForm1* form = makeForm();
  QCOMPARE(form->bandList().size(), entries);
  QCOMPARE(m_sandbox.script->calls().size(), errorBoxes);
  for (const auto& call : m_sandbox.script->calls())
    QCOMPARE(call.text, QStringLiteral("Error while handling registry functions."));
  // Deleting makes the list differ from what was read, so close must rewrite it.
  if (deleteFirst) form->Deleteentry1Click();
  form->close();
  // Whatever stood under the name, close leaves a file there holding the type line and the
  // expected bytes.
  QCOMPARE(storedBandList(), "REG_SZ\n" + storedAfterClose);
  QCOMPARE(m_sandbox.script->calls().size(), errorBoxes);  // nothing more at close
  struct stat after {};
  QCOMPARE(::lstat(valueFile.constData(), &after), 0);
  // The entry is checked to be a regular file, so a link, fifo or device was replaced, not written
  // through.
  QVERIFY(S_ISREG(after.st_mode));
  // An unchanged list leaves the file as it was.
  QCOMPARE(after.st_ino == before.st_ino, storedAfterClose == stored);
  QFile outsideFile(QFile::decodeName(outside));
  QVERIFY(outsideFile.open(QIODevice::ReadOnly));
  // Neither a link nor the rewrite may reach the outside file.
  QCOMPARE(outsideFile.readAll(), mine);
}

void Form1Test::addFileAdmitsOnlyBitmapsUpToSeven() {
  const QString band = writeBand(QStringLiteral("b1.bmp"), 3, 2, [](int x, int) { return x + 1; });
  QFile jpeg(path(QStringLiteral("photo.jpg")));
  QVERIFY(jpeg.open(QIODevice::WriteOnly));
  // Bytes that do not form a bitmap, under a name the open filter still accepts.
  jpeg.write("\xff\xd8\xff\xe0 not a bitmap");
  jpeg.close();
  TForm1* form = makeForm();

  // choose queues the file name the next open dialog returns.
  m_sandbox.script->choose(band);
  form->Button2Click();
  m_sandbox.script->choose(band);  // the same file twice is listed twice
  form->Addentry1->trigger();
  QCOMPARE(form->bandList(), (QStringList{band, band}));
  QCOMPARE(m_sandbox.script->calls()[0].kind, Kind::OpenPicture);
  // The open dialog is given the form's filter text exactly as it stands.
  QCOMPARE(m_sandbox.script->calls()[0].text, form->OpenDialog1.Filter);
  QVERIFY(form->OpenDialog1.Filter.startsWith(
      "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf|"));

  m_sandbox.script->choose(jpeg.fileName());
  form->Button2Click();
  m_sandbox.script->choose(path(QStringLiteral("missing.bmp")));
  form->Button2Click();
  m_sandbox.script->choose(QString());  // cancelled
  form->Button2Click();
  // Each refused file logs one error; the cancelled dialog logs and adds nothing.
  QCOMPARE(messages().mid(1),
           (QStringList{"Error: \"" + jpeg.fileName() + "\" is no valid Bitmap.",
                        "Error: \"" + path("missing.bmp") + "\" is no valid Bitmap."}));
  QCOMPARE(form->bandList().size(), 2);

  // Six entries set directly, so one admitted file reaches the limit of seven.
  setBandList({"1", "2", "3", "4", "5", "6"});
  // Clearing the recorded calls restarts the indices: call 0 is the seventh entry's open dialog
  // and call 1 the refusal box.
  m_sandbox.script->clear();
  m_sandbox.script->choose(band);
  form->Button2Click();
  QCOMPARE(form->bandList().size(), 7);
  form->Button2Click();  // the eighth: refused before any dialog
  QCOMPARE(form->bandList().size(), 7);
  QCOMPARE(messages().last(), QStringLiteral("Error: Sorry, LANDSAT has only 7 layers/bands."));
  // Two calls in all: the eighth entry gets the message box and no open dialog.
  QCOMPARE(m_sandbox.script->calls().size(), 2);
  QCOMPARE(m_sandbox.script->calls()[1].kind, Kind::MessageBox);
  QCOMPARE(m_sandbox.script->calls()[1].owner, form);
  QCOMPARE(m_sandbox.script->calls()[1].text,
           QStringLiteral("Sorry, LANDSAT has only 7 layers/bands."));
  QCOMPARE(m_sandbox.script->calls()[1].caption, QStringLiteral("Error"));
}

void Form1Test::deleteEntryRemovesTheSelectedOrFirst() {
  TForm1* form = makeForm();
  form->Deleteentry1Click();  // empty: nothing happens
  setBandList({"a", "b", "c", "d"});
  form->ListBox2->setCurrentRow(2);
  form->Deleteentry1->trigger();
  // After a deletion nothing stays selected, so the next deletion without a choice takes the first
  // entry.
  QCOMPARE(form->bandList(), (QStringList{"a", "b", "d"}));
  QCOMPARE(form->ListBox2->currentRow(), -1);
  form->Deleteentry1Click();  // nothing selected: the first goes
  QCOMPARE(form->bandList(), (QStringList{"b", "d"}));
  form->Deleteentry1Click();
  form->Deleteentry1Click();
  form->Deleteentry1Click();
  QVERIFY(form->bandList().isEmpty());
  // Deleting never logs.
  QCOMPARE(messages(), QStringList{"Welcome to Vandrel"});
}

// ---- Commands -------------------------------------------------------------------------------

void Form1Test::loadEnablesTheCommandsOnlyWhenItCompletes() {
  const QString b1 = writeBand("b1.bmp", 4, 3, [](int x, int y) { return 1 + x + 4 * y; });
  // An all-zero band, which the loader refuses as black.
  const QString black = writeBand("black.bmp", 4, 3, [](int, int) { return 0; });
  TForm1* form = makeForm();

  setBandList({b1, black});
  // The black band aborts the load after the announcement: only an error box, no success line, and
  // nothing stays loaded.
  form->Button3Click();
  QCOMPARE(messages().mid(1), QStringList{"-> Load bitmaps. This may take a while due to several "
                                          "computations which will be applied."});
  QCOMPARE(m_sandbox.script->texts(), QStringList{"The picture (black.bmp) seems to be black!"});
  QCOMPARE(m_sandbox.script->calls()[0].caption, QStringLiteral("Operation aborted"));
  QVERIFY(!form->Button4->isEnabled() && !form->Button5->isEnabled() &&
          !form->Button1->isEnabled());
  QVERIFY(LoadedLayers.empty());
  QVERIFY(form->ProgressBar1->isHidden());

  // Progress shows while the bands load (seen from the events the loader lets through).
  QString progress;
  // A zero-delay timer fires only when the load lets events through, so it sees the bar as it
  // looks during the load.
  QTimer::singleShot(0, form, [&] {
    progress = form->ProgressBar1->isVisible() ? form->ProgressBar1->text() : "hidden";
  });
  form->show();
  loadBands({b1});
  // The first events pass while the first band is at 0%.
  QCOMPARE(progress, QStringLiteral("Loading b1.bmp 0%"));
  QVERIFY(form->ProgressBar1->isHidden());
  // Four lines: the welcome line, the first load's announcement, then the second load's
  // announcement and success line.
  QCOMPARE(messages().size(), 4);
  QVERIFY(form->Button4->isEnabled() && form->Button5->isEnabled() && form->Button1->isEnabled());
  QCOMPARE(LoadedLayers.size(), 1);
  // BandFiles keeps the encoded names of the loaded files.
  QCOMPARE(BandFiles, std::vector<std::string>{QFile::encodeName(b1).toStdString()});

  // "Show histogram" is unavailable while the histogram window is open.
  Histowindow = new THistowindow(form);
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QVERIFY(Histowindow->isVisible());
  QVERIFY(!form->Button1->isEnabled());
  Histowindow->close();
  QVERIFY(form->Button1->isEnabled());
}

void Form1Test::loadErrorIsShownByTheErrorDisplay() {
  const QString b1 = writeBand("b1.bmp", 2, 2, [](int, int) { return 7; });
  TForm1* form = makeForm();
  form->show();
  setBandList({b1, path("gone.bmp")});
  // A real click, so the handler runs through the button's signal, as a user's would.
  QTest::mouseClick(form->Button3, Qt::LeftButton);
  QCOMPARE(m_sandbox.script->calls().size(), 1);
  QCOMPARE(m_sandbox.script->calls()[0].kind, Kind::ErrorBox);
  QCOMPARE(m_sandbox.script->calls()[0].text, "Cannot open file " + path("gone.bmp") + ".");
  // The box keeps the reader's text; the log adds the system's reason.
  QCOMPARE(messages().size(), 3);
  QCOMPARE(messages().last(),
           "Error: Cannot open file " + path("gone.bmp") + " (No such file or directory)");
  // A failed load leaves combine disabled, like any incomplete load.
  QVERIFY(!form->Button4->isEnabled());
  QVERIFY(form->ProgressBar1->isHidden());
}

void Form1Test::combineDrawsTheChosenBands() {
  const QString b0 = writeBand("b0.bmp", 4, 3, [](int x, int y) { return 10 + x + 4 * y; });
  const QString b1 = writeBand("b1.bmp", 4, 3, [](int x, int) { return 100 + x; });
  const QString b2 = writeBand("b2.bmp", 4, 3, [](int, int y) { return 200 + y; });
  TForm1* form = makeForm();
  loadBands({b0, b1, b2});

  // Red takes band 2, green band 1 and blue band 0.
  m_sandbox.script->onDialog(choose(2, 1, 0));
  QTest::mouseClick(form->Button4, Qt::LeftButton);
  QCOMPARE(messages().mid(3),
           (QStringList{"-> Starting color combination.", "Success: Color combination finished."}));
  QCOMPARE(std::tuple(RedBand, GreenBand, BlueBand), std::tuple(2, 1, 0));
  QCOMPARE(form->Image4->geometry(), QRect(2, 10, 4, 3));
  const Raster* composite = form->Image4->picture().picture();
  QVERIFY(composite);
  QCOMPARE(composite->width(), 4);
  // Pixel (3, 2) is index 11: red from b2 is 200 + 2, green from b1 is 100 + 3, and blue from b0
  // is 10 + 3 + 8.
  QCOMPARE(composite->pixel(3, 2), RGB(202, 103, 10 + 3 + 8));
  QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet2);
  // The scroll box's content covers the 4 by 3 image and its offset: 2 + 4 = 6 wide and 10 + 3 =
  // 13 high.
  QCOMPARE(form->ScrollBox2->widget()->size(), QSize(6, 13));

  // The dialog lists the file names; "&OK" at once takes the first band three times.
  m_sandbox.script->onDialog([](QDialog& d) {
    auto& rgb = dynamic_cast<TRGBch&>(d);
    for (QComboBox* box : {rgb.ComboBox1, rgb.ComboBox2, rgb.ComboBox3}) {
      // Any mismatch returns -1 instead of clicking, so the pixel check below fails.
      if (box->count() != 3 || box->itemText(1) != "b1.bmp" || box->currentIndex() != 0) return -1;
    }
    return pressOk(d);
  });
  form->Button4Click();
  QCOMPARE(m_sandbox.script->calls().last().kind, Kind::Dialog);
  QCOMPARE(m_sandbox.script->calls().last().text, QStringLiteral("Choose the components"));
  // Pixel (1, 1) of b0 is 10 + 1 + 4 = 15, taken for all three channels.
  QCOMPARE(form->Image4->picture().picture()->pixel(1, 1), RGB(15, 15, 15));
}

void Form1Test::bandChoiceListsTheFileNames() {
  QStringList bands{"C:\\a\\tm1.bmp", "D:tm4.bmp", "/x/tm1.bmp"};
  // The dialog reads the band list through this callback each time it is shown, which is why
  // clearing bands later empties the boxes.
  TRGBch dialog(nullptr, [&bands] { return bands; });
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Choose the components"));
  QCOMPARE(dialog.size(), QSize(217, 186));
  for (QComboBox* box : {dialog.ComboBox1, dialog.ComboBox2, dialog.ComboBox3}) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    // Only the file name part shows, whether the path uses backslashes, a drive letter without a
    // slash or forward slashes.
    QCOMPARE(items, (QStringList{"tm1.bmp", "tm4.bmp", "tm1.bmp"}));
    QCOMPARE(box->currentIndex(), 0);
  }
  // Neither Escape nor Enter closes it; only "&OK" does.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  QTest::keyClick(dialog.ComboBox1, Qt::Key_Return);
  QVERIFY(dialog.isVisible());
  dialog.Button1->click();
  QVERIFY(!dialog.isVisible());
  QCOMPARE(dialog.result(), int(QDialog::Accepted));

  bands.clear();  // shown again: the lists follow the band list as it is then
  dialog.show();
  // An empty list leaves no current item, index -1.
  QCOMPARE(dialog.ComboBox2->count(), 0);
  QCOMPARE(dialog.ComboBox2->currentIndex(), -1);
}

void Form1Test::combineRefusesWhatItCannotDraw_data() {
  QTest::addColumn<QString>("situation");
  QTest::addColumn<QString>("error");
  QTest::newRow("empty set") << "empty"
                             << "Error: No bands are loaded.";
  QTest::newRow("no choice") << "no choice"
                             << "Error: No band is chosen for red.";
  QTest::newRow("list changed") << "changed"
                                << "Error: The band list has changed since the bitmaps were "
                                   "loaded. Load the given bitmaps again.";
  // a.bmp is 4 by 3 and small.bmp is 2 by 2, so the red and green bands differ in size.
  QTest::newRow("unequal sizes") << "sizes"
                                 << "Error: The bands differ in size: a.bmp is 4 x 3 "
                                    "pixels, small.bmp is 2 x 2 pixels.";
}

void Form1Test::combineRefusesWhatItCannotDraw() {
  QFETCH(QString, situation);
  QFETCH(QString, error);
  const QString a = writeBand("a.bmp", 4, 3, [](int, int) { return 5; });
  const QString small = writeBand("small.bmp", 2, 2, [](int, int) { return 6; });
  TForm1* form = makeForm();
  if (situation == "empty") {
    // An empty list still loads with success, so Combine is the command that refuses.
    loadBands({});
    m_sandbox.script->onDialog(pressOk);
  } else if (situation == "no choice") {
    loadBands({a});
    m_sandbox.script->onDialog(choose(-1, 0, 0));
  } else if (situation == "changed") {
    loadBands({a, small});
    // The list is reordered after loading, so it no longer matches what was loaded.
    setBandList({small, a});
    m_sandbox.script->onDialog(pressOk);
  } else {
    loadBands({a, small});
    m_sandbox.script->onDialog(choose(0, 1, 0));
  }
  const int before = messages().size();
  form->Button4Click();
  QCOMPARE(messages().mid(before), QStringList{error});
  // Nothing is drawn: the composite keeps height 0 and has no picture.
  QCOMPARE(form->Image4->height(), 0);
  QVERIFY(!form->Image4->picture().hasPicture());

  // Classify refuses the same way, after its question.
  m_sandbox.script->answer(Answer::Yes);
  // The dialog is answered as it was for Combine, so the refusal gives the same line.
  m_sandbox.script->onDialog(situation == "no choice" ? choose(-1, 0, 0)
                             : situation == "sizes"   ? choose(0, 1, 0)
                                                      : pressOk);
  form->Button5Click();
  // Combine's error sits at index before, so Classify's line is the only one after it.
  QCOMPARE(messages().mid(before + 1), QStringList{error});
  QCOMPARE(form->Image1->height(), 0);
}

void Form1Test::classifyAnsweredNoDoesNothing() {
  const QString a = writeBand("a.bmp", 2, 2, [](int x, int) { return x; });
  TForm1* form = makeForm();
  loadBands({a});
  const QStringList before = messages();
  m_sandbox.script->answer(Answer::No);
  form->Button5Click();
  QCOMPARE(messages(), before);
  // The confirmation is the only call; answering No stops before the band choice dialog.
  QCOMPARE(m_sandbox.script->calls().size(), 1);
  QCOMPARE(m_sandbox.script->calls()[0].kind, Kind::Confirm);
  QCOMPARE(m_sandbox.script->calls()[0].text,
           QStringLiteral("The following computation will take pretty long. Proceed?\r\n"
                          "(Note: Best is to give the \"natural\" RGB combination in the "
                          "following dialog!)"));
  QCOMPARE(form->Image4->height(), 0);
}

void Form1Test::classifyShowsTheResultsOneUnderAnother() {
  // Two layers: patterns (1,5) (1,5) (0,0) (2,5) in the first row, then (3,3) repeated.
  const int l0[] = {1, 1, 0, 2, 3, 3, 3, 3};
  const int l1[] = {5, 5, 0, 5, 3, 3, 3, 3};
  const QString a = writeBand("a.bmp", 4, 2, [&](int x, int y) { return l0[x + 4 * y]; });
  const QString b = writeBand("b.bmp", 4, 2, [&](int x, int y) { return l1[x + 4 * y]; });
  TForm1* form = makeForm();
  form->show();
  loadBands({a, b});

  m_sandbox.script->answer(Answer::Closed);  // the close box does not stop it
  // Red comes from the first layer; green and blue both come from the second.
  m_sandbox.script->onDialog(choose(0, 1, 1));
  form->Button5Click();
  QCOMPARE(messages().mid(3),
           (QStringList{"-> Starting color combination.", "Success: Color combination finished.",
                        "-> Starting classification. This will take VERY long!",
                        "Success: Classification finished. (found 3 distinct "
                        "pattern)"}));
  // The three results stack with 10 pixels between them: 10, then 10 + 2 + 10 = 22, then 22 + 2 +
  // 10 = 34.
  QCOMPARE(form->Image1->geometry(), QRect(2, 10, 4, 2));
  QCOMPARE(form->Image2->geometry(), QRect(2, 22, 4, 2));
  QCOMPARE(form->Image3->geometry(), QRect(2, 34, 4, 2));
  QCOMPARE(form->PageControl1->currentWidget(), form->TabSheet1);
  const Raster& classMap = *form->Image1->picture().picture();
  // Class map pixels are class numbers: (1,5) is 1, (0,0) is 0, (2,5) is 2 and (3,3) is 3.
  QCOMPARE(classMap.pixel(0, 0), 1);
  QCOMPARE(classMap.pixel(2, 0), 0);
  QCOMPARE(classMap.pixel(3, 0), 2);
  QCOMPARE(classMap.pixel(3, 1), 3);
  // Class 2 over RGB(2, 5, 5): OR and AND of the colour values.
  QCOMPARE(form->Image2->picture().picture()->pixel(3, 0), RGB(2, 5, 5) | 2);
  QCOMPARE(form->Image3->picture().picture()->pixel(3, 0), RGB(2, 5, 5) & 2);
  QCOMPARE(form->Image4->geometry().size(), QSize(4, 2));

  // A classification of bigger bands shows nothing of the earlier images.
  const QString big = writeBand("big.bmp", 6, 5, [](int x, int y) { return 1 + x * y; });
  loadBands({big});
  m_sandbox.script->answer(Answer::Yes);
  m_sandbox.script->onDialog(pressOk);
  form->Button5Click();
  QCOMPARE(form->Image1->picture().picture()->width(), 6);
  // For 6 by 5 bands the third image sits at 10 + 2 * (5 + 10) = 40.
  QCOMPARE(form->Image3->geometry(), QRect(2, 40, 6, 5));
  QVERIFY(form->ProgressBar1->isHidden());
}

void Form1Test::classifyKeepsItsBandsWhileNestedCommandsRun() {
  const QString a = writeBand("a.bmp", 4, 3, [](int x, int y) { return 1 + x + 4 * y; });
  const QString other = writeBand("other.bmp", 2, 2, [](int x, int) { return 50 + x; });
  TForm1* form = makeForm();
  loadBands({a});

  // While the classification lets events through, the user loads other bands and classifies
  // them; the outer classification still finishes with its own bands and choice.
  m_sandbox.script->answer(Answer::Yes);
  m_sandbox.script->onDialog(pressOk);
  bool nestedRan = false;
  // The zero-delay timer fires inside the outer classification's event processing. The nested run
  // on the 2 by 2 band finishes first and shows its own size.
  QTimer::singleShot(0, form, [&] {
    nestedRan = true;
    setBandList({other});
    form->Button3Click();
    m_sandbox.script->answer(Answer::Yes);
    m_sandbox.script->onDialog(pressOk);
    form->Button5Click();
    QCOMPARE(form->Image1->geometry().size(), QSize(2, 2));
  });
  form->Button5Click();
  QVERIFY(nestedRan);
  // LoadedLayers holds the nested load, yet the outer results below are 4 by 3, so the outer run
  // did not use the layers current at its end.
  QCOMPARE(LoadedLayers.size(), 1);
  QCOMPARE(LoadedLayers[0].Width, 2);  // the nested load stays
  QCOMPARE(form->Image1->geometry(), QRect(2, 10, 4, 3));
  // Geometries: 10, then 10 + 3 + 10 = 23, then 23 + 3 + 10 = 36.
  QCOMPARE(form->Image2->geometry(), QRect(2, 23, 4, 3));
  QCOMPARE(form->Image3->geometry(), QRect(2, 36, 4, 3));
  QCOMPARE(form->Image1->picture().picture()->width(), 4);
  QCOMPARE(form->Image1->picture().picture()->pixel(3, 2), 12);  // pattern 12 is class 12
  QCOMPARE(form->Image2->picture().picture()->pixel(3, 2), RGB(12, 12, 12) | 12);
  QCOMPARE(messages().last(),
           QStringLiteral("Success: Classification finished. (found 12 distinct pattern)"));
  // One success line for the nested run and one for the outer run.
  QCOMPARE(messages().filter("Success: Classification finished.").size(), 2);
}

// ---- Export ---------------------------------------------------------------------------------

void Form1Test::enhancementIsShownRememberedAndNeverSaved() {
  const QString b0 = writeBand("b0.bmp", 4, 3, [](int x, int y) { return 10 + x + 4 * y; });
  const QString b1 = writeBand("b1.bmp", 4, 3, [](int x, int) { return 100 + x; });
  const QString b2 = writeBand("b2.bmp", 4, 3, [](int, int y) { return 200 + y; });
  TForm1* form = makeForm();
  // With a fresh store the chooser starts at none.
  QCOMPARE(form->EnhanceBox->currentData().toString(), QStringLiteral("none"));
  loadBands({b0, b1, b2});
  form->EnhanceBox->setCurrentIndex(form->EnhanceBox->findData(QStringLiteral("minmax")));
  // setCurrentIndex does not emit activated, so the signal is raised by hand, as a user's choice
  // would raise it.
  emit form->EnhanceBox->activated(form->EnhanceBox->currentIndex());
  m_sandbox.script->onDialog(choose(2, 1, 0));
  form->Button4Click();

  // Shown stretched, min-max per channel: red 200..202, green 100..103, blue 10..21.
  const QImage shown = form->Image4->grab().toImage();
  // Min-max maps each channel's range onto 0..255. At (1, 1): red 201 in 200..202 gives 128, green
  // 101 in 100..103 gives 85, and blue 15 in 10..21 gives 116.
  QCOMPARE(shown.pixel(1, 1), qRgb(128, 85, 116));
  QCOMPARE(shown.pixel(3, 2), qRgb(255, 255, 255));
  QCOMPARE(shown.pixel(0, 0), qRgb(0, 0, 0));
  // The raster, and so the saved file, is the plain composite.
  QCOMPARE(form->Image4->picture().picture()->pixel(1, 1), RGB(201, 101, 15));

  // The choice is remembered for the next start, and "Plain" shows the composite as it is.
  delete Form1;
  form = makeForm();
  QCOMPARE(form->EnhanceBox->currentData().toString(), QStringLiteral("minmax"));
  form->EnhanceBox->setCurrentIndex(0);
  emit form->EnhanceBox->activated(0);
  loadBands({b0, b1, b2});
  m_sandbox.script->onDialog(choose(2, 1, 0));
  form->Button4Click();
  // Plain shows the raster's own values.
  QCOMPARE(form->Image4->grab().toImage().pixel(1, 1), qRgb(201, 101, 15));
}

void Form1Test::bandChoiceAlsoChoosesTheEnhancement_data() {
  QTest::addColumn<QString>("before");  // chosen beside the composite
  QTest::addColumn<QString>("picked");  // in the band choice dialog; empty: left as offered
  QTest::addColumn<QString>("after");
  QTest::newRow("plain, left") << "none"
                               << ""
                               << "none";
  QTest::newRow("plain, min-max picked") << "none"
                                         << "minmax"
                                         << "minmax";
  QTest::newRow("min-max, left") << "minmax"
                                 << ""
                                 << "minmax";
  QTest::newRow("min-max, plain picked") << "minmax"
                                         << "none"
                                         << "none";
}

void Form1Test::bandChoiceAlsoChoosesTheEnhancement() {
  QFETCH(QString, before);
  QFETCH(QString, picked);
  QFETCH(QString, after);
  const QString b0 = writeBand("b0.bmp", 4, 3, [](int x, int y) { return 10 + x + 4 * y; });
  const QString b1 = writeBand("b1.bmp", 4, 3, [](int x, int) { return 100 + x; });
  const QString b2 = writeBand("b2.bmp", 4, 3, [](int, int y) { return 200 + y; });
  TForm1* form = makeForm();
  loadBands({b0, b1, b2});
  form->EnhanceBox->setCurrentIndex(form->EnhanceBox->findData(before));
  emit form->EnhanceBox->activated(form->EnhanceBox->currentIndex());

  QStringList offered;
  QString offeredChoice, label;
  QRect okButton;
  QSize size;
  // Records what the dialog offers before changing anything. The enhancement is picked only when
  // the row names one, and the dialog closes with the same band choice as elsewhere.
  m_sandbox.script->onDialog([&](QDialog& d) {
    auto& rgb = dynamic_cast<TRGBch&>(d);
    for (int i = 0; i < rgb.ComboBox4->count(); ++i) offered << rgb.ComboBox4->itemText(i);
    offeredChoice = rgb.ComboBox4->currentData().toString();
    label = rgb.Label4->text();
    size = rgb.size();
    okButton = rgb.Button1->geometry();
    if (!picked.isEmpty()) rgb.ComboBox4->setCurrentIndex(rgb.ComboBox4->findData(picked));
    return choose(2, 1, 0)(d);
  });
  form->Button4Click();
  QCOMPARE(label, QStringLiteral("Enhancement"));
  // The dialog opened by the form is 396 wide, against 217 for the bare dialog in
  // bandChoiceListsTheFileNames, with the same height.
  QCOMPARE(size, QSize(396, 186));
  QCOMPARE(okButton, QRect(72, 154, 75, 25));
  QStringList chooser;
  for (int i = 0; i < form->EnhanceBox->count(); ++i) chooser << form->EnhanceBox->itemText(i);
  QCOMPARE(offered, chooser);
  // The dialog opens on the chooser's current enhancement.
  QCOMPARE(offeredChoice, before);

  // The choice is the chooser's, shown (min-max: pixel (0, 0) is the darkest of each channel)
  // and remembered for the next start.
  QCOMPARE(form->EnhanceBox->currentData().toString(), after);
  // Pixel (0, 0) holds each channel's minimum (red 200, green 100, blue 10), so min-max turns it
  // black.
  const QRgb corner = after == "minmax" ? qRgb(0, 0, 0) : qRgb(200, 100, 10);
  QCOMPARE(form->Image4->grab().toImage().pixel(0, 0), corner);
  QCOMPARE(form->Image4->picture().picture()->pixel(0, 0), RGB(200, 100, 10));
  delete Form1;
  form = makeForm();
  QCOMPARE(form->EnhanceBox->currentData().toString(), after);
}

void Form1Test::readoutShowsEveryBandUnderTheMouse_data() {
  // Scale is screen pixels per image pixel. At 3 the mouse at (100, 50) is pixel (33, 16) after
  // truncation; at 0.5 the mouse at (100, 51) is pixel (200, 102).
  QTest::addColumn<double>("scale");
  QTest::addColumn<QPoint>("mouse");  // on the composite
  QTest::addColumn<QPoint>("pixel");
  QTest::newRow("1:1") << 1.0 << QPoint(120, 77) << QPoint(120, 77);
  QTest::newRow("3:1") << 3.0 << QPoint(100, 50) << QPoint(33, 16);
  QTest::newRow("1:2") << 0.5 << QPoint(100, 51) << QPoint(200, 102);
}

void Form1Test::readoutShowsEveryBandUnderTheMouse() {
  QFETCH(double, scale);
  QFETCH(QPoint, mouse);
  QFETCH(QPoint, pixel);
  const QStringList names{"b1.bmp", "b2.bmp", "b3.bmp", "b4.bmp", "b5.bmp", "b7.bmp"};
  QStringList files;
  // The six sample bitmaps, read straight from the samples folder.
  for (const QString& name : names) files << QStringLiteral(VANDREL_SAMPLES "/") + name;
  TForm1* form = makeForm();
  loadBands(files);
  m_sandbox.script->onDialog(choose(3, 2, 1));
  form->Button4Click();
  // Zooming about (0, 0) keeps the mapping in the data rows: the pixel is the mouse position
  // divided by the scale.
  form->Image4->zoomTo(scale, {0, 0});

  QMouseEvent move(QEvent::MouseMove, QPointF(mouse), QPointF(form->Image4->mapToGlobal(mouse)),
                   Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(form->Image4, &move);
  // The levels are the band files' bytes at that pixel, read here straight from the files.
  QStringList levels;
  for (int i = 0; i < files.size(); ++i) {
    const BandBytes band = readBmpBand(QFile::encodeName(files[i]).toStdString());
    // band.width is the row length, so y * width + x is the pixel's index.
    levels << names[i] + " " + QString::number(band.pixels[pixel.y() * band.width + pixel.x()]);
  }
  // The readout names each band by its file name, in list order, followed by its byte.
  QCOMPARE(form->Readout->text(),
           QStringLiteral("column %1, row %2: ").arg(pixel.x()).arg(pixel.y()) + levels.join(", "));

  // Leaving the image clears the readout.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(form->Image4, &leave);
  QCOMPARE(form->Readout->text(), QString());
}

void Form1Test::resultImagesAreSavedUnderTheChosenName_data() {
  QTest::addColumn<QString>("image");
  QTest::addColumn<QString>("defaultName");
  QTest::newRow("Image1") << "Image1"
                          << "ClassifiedRGB24.bmp";
  QTest::newRow("Image2") << "Image2"
                          << "ClassifiedRGB24_OR_RGB.bmp";
  QTest::newRow("Image3") << "Image3"
                          << "ClassifiedRGB24_AND_RGB.bmp";
  QTest::newRow("Image4") << "Image4"
                          << "CombinedRGB.bmp";
}

void Form1Test::resultImagesAreSavedUnderTheChosenName() {
  QFETCH(QString, image);
  QFETCH(QString, defaultName);
  const QString a = writeBand("a.bmp", 3, 2, [](int x, int y) { return 40 + x + 3 * y; });
  TForm1* form = makeForm();
  form->show();
  loadBands({a});
  m_sandbox.script->answer(Answer::Yes);
  m_sandbox.script->onDialog(pressOk);
  form->Button5Click();
  auto* widget = form->findChild<viewer::ImageView*>(image);
  // The widget's page is made current so the double click reaches a visible image.
  form->PageControl1->setCurrentWidget(image == "Image4" ? form->TabSheet2 : form->TabSheet1);
  QVERIFY(QTest::qWaitForWindowExposed(form));

  QDir(m_sandbox.folder()).mkdir("out");
  m_sandbox.script->choose(path("out/result"));  // typed without extension
  QTest::mouseDClick(widget, Qt::LeftButton, {}, QPoint(1, 1));
  const auto& call = m_sandbox.script->calls().last();
  QCOMPARE(call.kind, Kind::SaveFile);
  // The save dialog opens with the image's default name, the bitmap filter and the default
  // extension bmp. The saved file name ends in .bmp even though the name was typed without it.
  QCOMPARE(call.fileName, defaultName);
  QCOMPARE(call.caption, QStringLiteral("Save Bitmap"));
  QCOMPARE(call.text, QStringLiteral("Bitmaps|*.bmp"));
  QCOMPARE(call.defaultExt, QStringLiteral("bmp"));
  const QString saved = path("out/result.bmp");
  QCOMPARE(messages().last(), "Success: " + saved + " saved.");
  const Raster written = readBmp(QFile::encodeName(saved).toStdString());
  const Raster& shown = *widget->picture().picture();
  QCOMPARE(written.width(), shown.width());
  QCOMPARE(written.pixel(2, 1), shown.pixel(2, 1));
  QCOMPARE(QDir::currentPath(), QDir(path("out")).absolutePath());  // the folder moved

  // Cancelled: nothing written, nothing logged. A folder that does not exist: the error box.
  const int lines = messages().size();
  m_sandbox.script->choose(QString());
  QTest::mouseDClick(widget, Qt::LeftButton, {}, QPoint(1, 1));
  m_sandbox.script->choose(path("missing/x.bmp"));
  QTest::mouseDClick(widget, Qt::LeftButton, {}, QPoint(1, 1));
  // Neither the cancelled save nor the failed write adds a log line.
  QCOMPARE(messages().size(), lines);
  QCOMPARE(m_sandbox.script->calls().last().kind, Kind::ErrorBox);
  QCOMPARE(m_sandbox.script->calls().last().text,
           "Cannot create file " + path("missing/x.bmp") + ".");
}

void Form1Test::savingOverAnExistingFileAsksFirst() {
  const QString a = writeBand("a.bmp", 3, 2, [](int x, int) { return 9 + x; });
  TForm1* form = makeForm();
  loadBands({a});
  m_sandbox.script->onDialog(pressOk);
  form->Button4Click();
  // A three-byte file under the default name, so the answer chosen below collides with it.
  QFile existing(path("CombinedRGB.bmp"));
  QVERIFY(existing.open(QIODevice::WriteOnly));
  existing.write("old");
  existing.close();

  // A relative name. The expected log line shows it saved in the sandbox folder.
  m_sandbox.script->choose(QStringLiteral("CombinedRGB.bmp"));
  m_sandbox.script->answer(Answer::No);
  form->Image4DblClick();
  QCOMPARE(m_sandbox.script->calls().last().text,
           QStringLiteral("The file already exists!\r\nOverwrite?"));
  // Answering No logs that nothing was saved and leaves the file at its three bytes.
  QCOMPARE(messages().last(), QStringLiteral("Error: Nothing saved. (0)"));
  QCOMPARE(QFileInfo(existing).size(), 3);

  m_sandbox.script->choose(QStringLiteral("CombinedRGB.bmp"));
  m_sandbox.script->answer(Answer::Yes);
  form->Image4DblClick();
  QCOMPARE(messages().last(), "Success: " + path("CombinedRGB.bmp") + " saved.");
  // Pixel (2, 0) of the band is 9 + 2 = 11, in every channel.
  QCOMPARE(readBmp(QFile::encodeName(existing.fileName()).toStdString()).pixel(2, 0),
           RGB(11, 11, 11));
}

void Form1Test::logIsSavedWithCrLfLines() {
  TForm1* form = makeForm();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form));
  form->debugview(QStringLiteral("second"));
  QTest::mouseDClick(form->ListBox1->viewport(), Qt::RightButton, {}, QPoint(5, 5));
  QVERIFY(!QFileInfo::exists(path("Vandrel.log")));  // the left button's double click only
  QTest::mouseDClick(form->ListBox1->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  QFile log(path("Vandrel.log"));
  QVERIFY(log.open(QIODevice::ReadOnly));
  const QStringList lines = form->logLines();
  // Each line is followed by CR LF and written in the local 8-bit encoding.
  QCOMPARE(log.readAll(), (lines[0] + "\r\n" + lines[1] + "\r\n").toLocal8Bit());
  log.close();
  // The first save asks nothing, since no log file existed yet.
  QVERIFY(m_sandbox.script->calls().isEmpty());

  form->debugview(QStringLiteral("third"));
  m_sandbox.script->answer(Answer::No);
  form->ListBox1DblClick();
  QCOMPARE(m_sandbox.script->calls().last().kind, Kind::YesNoBox);
  QCOMPARE(m_sandbox.script->calls().last().text,
           QStringLiteral("There's already a logfile. Overwrite?"));
  QCOMPARE(m_sandbox.script->calls().last().caption, QStringLiteral("Confirm!"));
  QCOMPARE(m_sandbox.script->calls().last().owner, form);
  // Answering No keeps the old file: both lines plus two CR LF pairs, 4 bytes.
  QCOMPARE(QFileInfo(log).size(), (lines[0].size() + lines[1].size() + 4));
  m_sandbox.script->answer(Answer::Closed);  // the box closed without an answer
  form->ListBox1DblClick();
  QCOMPARE(QFileInfo(log).size(), (lines[0].size() + lines[1].size() + 4));

  m_sandbox.script->answer(Answer::Yes);
  form->ListBox1DblClick();
  QVERIFY(log.open(QIODevice::ReadOnly));
  // Three lines ending in CR LF split at each LF into four parts, the last one empty.
  QCOMPARE(log.readAll().split('\n').size(), 4);  // the whole log, three lines
  QCOMPARE(messages().size(), 3);                 // saving logs nothing
  log.close();

  // A log that cannot be written: the error display, and nothing logged.
  QVERIFY(log.remove());
  // A folder under the log's name makes creating the file fail.
  QVERIFY(QDir(m_sandbox.folder()).mkdir(QStringLiteral("Vandrel.log")));
  m_sandbox.script->answer(Answer::Yes);
  QTest::mouseDClick(form->ListBox1->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  QCOMPARE(m_sandbox.script->calls().last().kind, Kind::ErrorBox);
  QCOMPARE(m_sandbox.script->calls().last().text,
           QStringLiteral("Cannot create file Vandrel.log."));
  QVERIFY(QFileInfo(path("Vandrel.log")).isDir());
  QCOMPARE(messages().size(), 3);
}

void Form1Test::helpAndAboutButtonsTakeTheWindowMenuPath() {
  TForm1* form = makeForm();
  QStringList commands;
  connect(form->SystemMenu, &platform::WindowMenu::command, this,
          [&commands](int id) { commands << QString::number(id); });
  form->SpeedButton2->click();
  form->SpeedButton3->click();
  // SpeedButton2 gives command 1026 and SpeedButton3 gives 1025, both through the window menu's
  // command signal.
  QCOMPARE(commands, (QStringList{"1026", "1025"}));
}

// ---- Scenes ---------------------------------------------------------------------------------

namespace {

const QString kData = QStringLiteral(VANDREL_TEST_DATA);
// A six-band GeoTIFF; the scene tests compare its bands with the sample bitmaps.
const QString kOlindaTif = QStringLiteral(VANDREL_SAMPLES "/L7_ETMs.tif");
const QString kL8Mtl =
    kData + "/landsat-c1-subset/LC08_L1TP_195025_20130707_20170503_01_T1_MTL.txt";
const QString kL2Mtl = kData + "/landsat-c2-l2/LC08_L2SP_195025_20130707_20200912_02_T1_MTL.txt";
// The sample bitmaps in the GeoTIFF's band order; there is no b6.bmp, so index 5 is b7.bmp.
const QStringList kOlindaBmps{"b1.bmp", "b2.bmp", "b3.bmp", "b4.bmp", "b5.bmp", "b7.bmp"};

// Reads a sample bitmap as raw band bytes, the reference for levels and readouts.
BandBytes sampleBand(const QString& name) {
  return readBmpBand(QFile::encodeName(QStringLiteral(VANDREL_SAMPLES "/") + name).toStdString());
}

}  // namespace

void Form1Test::addFileAdmitsScenesCountingTheirLayers() {
  const QString band = writeBand(QStringLiteral("b1.bmp"), 3, 2, [](int x, int) { return x + 1; });
  QFile broken(path(QStringLiteral("broken.tif")));
  QVERIFY(broken.open(QIODevice::WriteOnly));
  // Fourteen bytes, the embedded zero included, named .tif but unreadable as a scene.
  broken.write("II*\0 truncated", 14);
  broken.close();
  TForm1* form = makeSceneForm();
  QVERIFY(form->OpenDialog1.Filter.contains(QStringLiteral("|*.tif;*.tiff|")));
  QVERIFY(form->OpenDialog1.Filter.contains(QStringLiteral("|*_MTL.txt")));

  // Six layers in one file and a bitmap make seven; one more bitmap is the eighth layer.
  for (const QString& chosen : {kOlindaTif, band, band, broken.fileName()}) {
    m_sandbox.script->choose(chosen);
    form->Button2Click();
  }
  // The GeoTIFF counts six and the first bitmap makes seven. The second bitmap is refused, and the
  // broken file logs its reason.
  QCOMPARE(form->bandList(), (QStringList{kOlindaTif, band}));
  const QString tooMany =
      QStringLiteral("Sorry, the number of pictures exceeds 7. Correct it and try again.");
  const QStringList log = messages();
  QCOMPARE(log.size(), 3);
  QCOMPARE(log[1], "Error: " + tooMany);
  QVERIFY2(log[2].startsWith("Error: \"" + broken.fileName() + "\" cannot be used: broken.tif "),
           qPrintable(log[2]));
  // Calls 0 to 2 are the three open dialogs; the refusal box comes after the third.
  QCOMPARE(m_sandbox.script->calls()[3].kind, Kind::MessageBox);
  QCOMPARE(m_sandbox.script->calls()[3].text, tooMany);
  QCOMPARE(m_sandbox.script->calls()[3].caption, QStringLiteral("Error"));

  // A metadata file stands for its seven reflective bands: alone it fits, with a bitmap not.
  form->ListBox2->clear();
  m_sandbox.script->choose(band);
  form->Button2Click();
  m_sandbox.script->choose(kL8Mtl);
  form->Button2Click();
  // The metadata file's seven bands plus the bitmap would make eight, so it is refused.
  QCOMPARE(form->bandList(), QStringList{band});
  QCOMPARE(messages().last(), "Error: " + tooMany);
  form->ListBox2->clear();
  m_sandbox.script->choose(kL8Mtl);
  form->Button2Click();
  QCOMPARE(form->bandList(), QStringList{kL8Mtl});
}

void Form1Test::sceneLoadsAsItsBandFilesWithItsLines() {
  TForm1* form = makeSceneForm();
  loadBands({kOlindaTif});
  // The six bands of the GeoTIFF are exactly the six bitmaps of the same scene.
  QCOMPARE(LoadedLayers.size(), kOlindaBmps.size());
  for (int i = 0; i < kOlindaBmps.size(); ++i) {
    QCOMPARE(QString::fromStdString(LoadedLayers[i].FileName),
             QStringLiteral("L7_ETMs.tif_b%1").arg(i + 1));
    QVERIFY2(LoadedLayers[i].Pixels == sampleBand(kOlindaBmps[i]).pixels,
             qPrintable(kOlindaBmps[i]));
  }
  const QStringList log = messages().mid(1);
  QCOMPARE(log.first(), QStringLiteral("-> Load bitmaps. This may take a while due to several "
                                       "computations which will be applied."));
  QCOMPARE(log[1], QStringLiteral("L7_ETMs.tif_b1: 8-bit values kept as levels"));
  // log[7] follows the announcement and the six layer lines; the success line makes nine.
  QCOMPARE(log[7], QStringLiteral("Fill: 0 pixels are level 0 in every band (NoData or 0: 0)"));
  QCOMPARE(log.size(), 9);
  QVERIFY(form->Button4->isEnabled() && form->Button5->isEnabled() && form->Button1->isEnabled());

  // The band choice offers the layers, and the composite is the bitmaps' composite.
  m_sandbox.script->onDialog([](QDialog& d) {
    auto& rgb = dynamic_cast<TRGBch&>(d);
    // Index 5 is the sixth layer, b6 in the file's own numbering.
    if (rgb.ComboBox1->count() != 6 || rgb.ComboBox1->itemText(5) != "L7_ETMs.tif_b6") return -1;
    return choose(3, 2, 1)(d);
  });
  form->Button4Click();
  const Raster* composite = form->Image4->picture().picture();
  QVERIFY(composite && composite->width() == 349);
  const BandBytes red = sampleBand("b4.bmp"), green = sampleBand("b3.bmp"),
                  blue = sampleBand("b2.bmp");
  // Row 200, column 100 of a 349-wide image. Red from b4, green from b3 and blue from b2 match the
  // choice 3, 2, 1.
  const std::size_t k = 200 * 349 + 100;
  QCOMPARE(composite->pixel(100, 200), RGB(red.pixels[k], green.pixels[k], blue.pixels[k]));

  // The stored comma text keeps the entry as it is, and a new start loads it the same way.
  form->close();
  delete Form1;
  form = makeSceneForm();
  QCOMPARE(form->bandList(), QStringList{kOlindaTif});
  form->Button3Click();
  QCOMPARE(LoadedLayers.size(), 6);

  // A list of bitmaps after a scene goes through the bitmap loader as ever.
  loadBands({QStringLiteral(VANDREL_SAMPLES "/b1.bmp")});
  QCOMPARE(LoadedLayers.size(), 1);
  // The welcome line, the scene load's nine lines, and the bitmap load's announcement and success
  // line.
  QCOMPARE(messages().size(), 1 + 9 + 2);
}

void Form1Test::sceneLoadShowsProgressAndItsLevels() {
  TForm1* form = makeSceneForm();
  form->show();
  QStringList progress;
  // A zero-interval timer fires whenever the load lets events through and samples the bar's text
  // each time.
  QTimer poll;
  connect(&poll, &QTimer::timeout, form, [&] {
    if (form->ProgressBar1->isVisible()) progress << form->ProgressBar1->text();
  });
  poll.start(0);
  loadBands({kL8Mtl});
  poll.stop();
  QVERIFY(form->ProgressBar1->isHidden());
  // The bar names each band as it is read, in band order. A busy machine may read a band
  // between two polls, so which band is seen first is not fixed.
  QVERIFY(!progress.isEmpty());
  const QRegularExpression shown(
      QStringLiteral("^Loading LC08_L1TP_195025_20130707_20170503_01_T1_B([1-7])\\.TIF \\d+%$"));
  int lastBand = 0;
  for (const QString& text : progress) {
    const QRegularExpressionMatch match = shown.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    const int band = match.captured(1).toInt();
    // The band number never goes back.
    QVERIFY2(band >= lastBand, qPrintable(text));
    lastBand = band;
  }
  QCOMPARE(LoadedLayers.size(), 7);
  // messages()[2] is the metadata file's summary, right after the announcement.
  QCOMPARE(messages()[2], QStringLiteral("LC08_L1TP_195025_20130707_20170503_01_T1_MTL.txt: "
                                         "Landsat 8 OLI_TIRS, Collection 1 Level-1, reflective "
                                         "bands 1, 2, 3, 4, 5, 6, 7"));

  // The histogram window charts the levels: 16-bit bands spread over 1..255, the lowest and
  // highest percent clipped onto 1 and 255.
  Histowindow = new THistowindow(form);
  form->Button1Click();
  QCOMPARE(Histowindow->Checklistbox1->count(), 7);
  QCOMPARE(Histowindow->Checklistbox1->itemText(3),
           QStringLiteral("LC08_L1TP_195025_20130707_20170503_01_T1_B4.TIF"));
  const std::array<double, 256>& chart = LoadedLayers[3].Histogram;
  // Both clip ends hold counts, while level 0 stays empty.
  QVERIFY(chart[1] > 0 && chart[255] > 0 && chart[0] == 0);
}

void Form1Test::sceneLoadLogsEachLayerAsItIsDoneAndCancelsThere() {
  TForm1* form = makeSceneForm();
  form->show();
  QVERIFY(QTest::qWaitForWindowExposed(form));
  const QString b = QStringLiteral("LC08_L1TP_195025_20130707_20170503_01_T1_B%1.TIF: ");
  // Each layer's line while the load still runs (Cancel offered, the success line to come);
  // with `cancelAt` a Cancel pressed at that layer's line.
  QStringList seenRunning;
  // 0 matches no band, so the first load runs to the end.
  int cancelAt = 0;
  const QMetaObject::Connection hook =
      connect(form->ListBox1->model(), &QAbstractItemModel::rowsInserted, form, [&] {
        const QString line = messages().last();
        for (int band = 1; band <= 7; ++band)
          if (line.startsWith(b.arg(band))) {
            if (form->CancelButton->isVisible()) seenRunning << line;
            // The click happens inside the log's rowsInserted handler, so Cancel is pressed the
            // moment that layer's line is added.
            if (band == cancelAt) QTest::mouseClick(form->CancelButton, Qt::LeftButton);
          }
      });
  loadBands({kL8Mtl});
  QCOMPARE(LoadedLayers.size(), 7);
  QCOMPARE(seenRunning.size(), 7);
  QVERIFY(messages().last().startsWith("Success: Loaded the bitmaps"));

  // Cancelled at the third layer's line: no later layer is logged, the seven stay loaded.
  seenRunning.clear();
  cancelAt = 3;
  const int before = messages().size();
  setBandList({kL8Mtl});
  form->Button3Click();
  disconnect(hook);
  QCOMPARE(seenRunning.size(), 3);
  const QStringList log = messages().mid(before);
  QCOMPARE(log.last(), QStringLiteral("Error: Loading cancelled. The bands loaded before are kept."));
  // Joining with | allows one search over all lines for band 4's prefix.
  QVERIFY(!log.join(u'|').contains(b.arg(4)));
  // The earlier full load stays, all seven layers.
  QCOMPARE(LoadedLayers.size(), 7);
  QVERIFY(form->CancelButton->isHidden());
}

void Form1Test::sceneRefusals_data() {
  QTest::addColumn<QStringList>("entries");
  QTest::addColumn<int>("kind");  // of the one box shown
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("caption");
  // The lines of the layers done before the refusal, logged as each was done.
  QTest::addColumn<QStringList>("layerLines");
  const QString b1 = QStringLiteral(VANDREL_SAMPLES "/b1.bmp");
  QTest::newRow("eight layers") << QStringList{kOlindaTif, b1, b1} << int(Kind::MessageBox)
                                << "Sorry, the number of pictures exceeds 7. Correct it and try "
                                   "again."
                                << "Error" << QStringList();
  // Band 1 of the GeoTIFF is read and logged before the black bitmap stops the load; the ":1"
  // suffix picks that single band.
  QTest::newRow("black band") << QStringList{kOlindaTif + ":1", "black.bmp"}
                              << int(Kind::MessageBox)
                              << "The picture (black.bmp) seems to be black!"
                              << "Operation aborted"
                              << QStringList{"L7_ETMs.tif_b1: 8-bit values kept as levels"};
  // The metadata file is copied alone into the sandbox, without its band files.
  QTest::newRow("band file missing")
      << QStringList{"LC08_L1TP_195025_20130707_20170503_01_T1_MTL.txt"} << int(Kind::ErrorBox)
      << "LC08_L1TP_195025_20130707_20170503_01_T1_MTL.txt: the band file "
         "LC08_L1TP_195025_20130707_20170503_01_T1_B1.TIF is missing."
      << "" << QStringList();
  QTest::newRow("band past the file's") << QStringList{kOlindaTif + ":7"} << int(Kind::ErrorBox)
                                        << "L7_ETMs.tif has 6 bands: there is no band 7."
                                        << "" << QStringList();
}

void Form1Test::sceneRefusals() {
  QFETCH(QStringList, entries);
  QFETCH(int, kind);
  QFETCH(QString, text);
  QFETCH(QString, caption);
  QFETCH(QStringList, layerLines);
  // The all-zero band that the black row names.
  writeBand(QStringLiteral("black.bmp"), 349, 352, [](int, int) { return 0; });
  // The copy has no band files beside it, which the missing-file row needs.
  QVERIFY(QFile::copy(kL8Mtl, path("LC08_L1TP_195025_20130707_20170503_01_T1_MTL.txt")));
  // Bare names in the rows are sandbox file names; absolute paths stay as they are.
  for (QString& entry : entries)
    if (!entry.startsWith(u'/')) entry = path(entry);
  TForm1* form = makeSceneForm();
  // A scene is loaded first, so each refusal can be shown to leave it loaded.
  loadBands({kOlindaTif});
  const QStringList before = messages();
  m_sandbox.script->clear();

  setBandList(entries);
  QTest::mouseClick(form->Button3, Qt::LeftButton);
  QCOMPARE(m_sandbox.script->calls().size(), 1);
  QCOMPARE(int(m_sandbox.script->calls()[0].kind), kind);
  QCOMPARE(m_sandbox.script->calls()[0].text, text);
  if (kind == int(Kind::MessageBox)) QCOMPARE(m_sandbox.script->calls()[0].caption, caption);
  // The announcement is logged, and for a failed read the reason; the loaded scene stays as
  // it was.
  QStringList logged{
      "-> Load bitmaps. This may take a while due to several computations "
      "which will be applied."};
  logged << layerLines;
  // The log repeats the box's text without its final period.
  if (kind == int(Kind::ErrorBox)) logged << "Error: " + text.chopped(1);
  QCOMPARE(messages().mid(before.size()), logged);
  QCOMPARE(LoadedLayers.size(), 6);
  QVERIFY(form->ProgressBar1->isHidden());
}

void Form1Test::levelOptionsAreChosenStoredAndUsed() {
  TForm1* form = makeSceneForm();
  m_sandbox.script->onDialog([](QDialog& d) {
    auto& levels = dynamic_cast<TLevelsDialog&>(d);
    levels.FixedRange->setChecked(true);
    levels.RangeLo->setValue(9000);
    levels.RangeHi->setValue(8000);
    if (levels.OkButton->isEnabled()) return -1;  // an empty range cannot be taken
    levels.RangeHi->setValue(20000);
    levels.QaMask->setChecked(true);
    levels.OkButton->click();
    return levels.result();
  });
  QTest::mouseClick(form->LevelsButton, Qt::LeftButton);
  QCOMPARE(m_sandbox.script->calls().last().kind, Kind::Dialog);

  // Cancelled: nothing changes.
  m_sandbox.script->onDialog([](QDialog& d) {
    auto& levels = dynamic_cast<TLevelsDialog&>(d);
    levels.FixedRange->setChecked(false);
    levels.CancelButton->click();
    return levels.result();
  });
  // Cancel must keep the unchecked FixedRange from taking effect.
  form->LevelsButtonClick();

  // Remembered for the next start, and used by the next load.
  delete Form1;
  form = makeSceneForm();
  // The first dialog's values survived the cancelled dialog and the restart.
  QCOMPARE(form->levelOptions().range, (std::optional<std::pair<double, double>>{{9000, 20000}}));
  QVERIFY(form->levelOptions().qaMask);
  loadBands({kL2Mtl});
  const QStringList log = messages();
  // log[3] follows the welcome line, the announcement and the metadata summary, so it is the first
  // band's line.
  QCOMPARE(log[3], QStringLiteral("LC08_L2SP_195025_20130707_20200912_02_T1_SR_B1.TIF: values "
                                  "9000..20000 became levels 1..255 (range given)"));
  // Second to last is the fill line, just before the success line: 161 + 14 = 175.
  QCOMPARE(log[log.size() - 2], QStringLiteral("Fill: 175 pixels are level 0 in every band "
                                               "(NoData or 0: 161, QA-flagged: 14)"));
}

void Form1Test::readoutOfASceneShowsMapAndRawValues_data() {
  QTest::addColumn<double>("scale");
  QTest::addColumn<QPoint>("mouse");  // on the composite
  QTest::addColumn<QPoint>("pixel");
  QTest::newRow("1:1") << 1.0 << QPoint(120, 77) << QPoint(120, 77);
  // At 4:1, (101, 50) / 4 is (25, 12) after truncation; at 1:2, (170, 175) doubles to (340, 350).
  QTest::newRow("4:1") << 4.0 << QPoint(101, 50) << QPoint(25, 12);
  QTest::newRow("1:2") << 0.5 << QPoint(170, 175) << QPoint(340, 350);
}

void Form1Test::readoutOfASceneShowsMapAndRawValues() {
  QFETCH(double, scale);
  QFETCH(QPoint, mouse);
  QFETCH(QPoint, pixel);
  TForm1* form = makeSceneForm();
  loadBands({kOlindaTif});
  m_sandbox.script->onDialog(choose(3, 2, 1));
  form->Button4Click();
  form->Image4->zoomTo(scale, {0, 0});
  hoverOnComposite(form, mouse);

  // Map coordinates of the pixel's centre from the file's geotransform; each band's level and
  // raw value are the bitmap's byte there (the same scene, 8-bit).
  const auto header = gdal::openBandArgument(QFile::encodeName(kOlindaTif).toStdString());
  // Geotransform entries 0 and 3 are the origin and 1 and 5 the pixel width and height, so adding
  // half a pixel gives the pixel's centre.
  const auto& t = *header.bands[0]->header().grid.geoTransform;
  const double x = t[0] + (pixel.x() + 0.5) * t[1], y = t[3] + (pixel.y() + 0.5) * t[5];
  QStringList bands;
  for (int i = 0; i < kOlindaBmps.size(); ++i) {
    const BandBytes band = sampleBand(kOlindaBmps[i]);
    const int v = band.pixels[pixel.y() * band.width + pixel.x()];
    // For this 8-bit scene the level and the raw value are the same byte, hence %2 twice.
    bands << QStringLiteral("L7_ETMs.tif_b%1 %2 (raw %2)").arg(i + 1).arg(v);
  }
  // Map coordinates are shown without decimals.
  QCOMPARE(form->Readout->text(), QStringLiteral("column %1, row %2, map %3, %4: ")
                                          .arg(pixel.x())
                                          .arg(pixel.y())
                                          .arg(x, 0, 'f', 0)
                                          .arg(y, 0, 'f', 0) +
                                      bands.join(", "));
}

void Form1Test::readoutOfAProductShowsReflectance() {
  TForm1* form = makeSceneForm();
  loadBands({kL8Mtl});
  m_sandbox.script->onDialog(choose(3, 2, 1));
  form->Button4Click();
  const QPoint pixel(20, 17);
  hoverOnComposite(form, pixel);
  const QString text = form->Readout->text();
  // Each band by its number: its level, its sample in the band file and the reflectance the
  // metadata gives.
  const auto scene = gdal::openBandArgument(QFile::encodeName(kL8Mtl).toStdString());
  QCOMPARE(scene.bands.size(), std::size_t{7});
  for (std::size_t i = 0; i < scene.bands.size(); ++i) {
    const BandHeader& header = scene.bands[i]->header();
    const std::size_t k = static_cast<std::size_t>(pixel.y() * header.grid.width + pixel.x());
    const int raw = scene.bands[i]->read({}).value(k);
    QVERIFY(raw > 0);
    QVERIFY(header.meta.reflectanceMult && header.meta.reflectanceAdd);
    const QString expected =
        QStringLiteral("B%1 %2 (raw %3, reflectance %4)")
            .arg(header.meta.bandNumber)
            .arg(LoadedLayers[static_cast<int>(i)].Pixels[k])
            .arg(raw)
            .arg(raw * *header.meta.reflectanceMult + *header.meta.reflectanceAdd, 0, 'f', 4);
    QVERIFY2(text.contains(expected), qPrintable(text + " lacks " + expected));
  }
  // The readout opens with column, row and map position, ahead of the per-band values.
  QVERIFY2(text.startsWith("column 20, row 17, map 483900, 5628000: "), qPrintable(text));
}

// QTEST_MAIN gives main an application object and runs every private slot in order, with init and
// cleanup around each.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"
