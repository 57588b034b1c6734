#include "mainwin/form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/bmp.h"
#include "core/color.h"
#include "core/layers.h"
#include "histogram/histowindow.h"
#include "mainwin/aregistry.h"
#include "mainwin/comma_text.h"
#include "mainwin/rgbchoice.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "platform/image_widget.h"
#include "platform/system.h"
#include "platform/window_hints.h"
#include "platform/window_menu.h"
#include "platform/window_placement.h"
#include "products/products.h"
#include "shell/hlink.h"
#include "shell/splash.h"

namespace vandrel {

QString AppTitle;
TForm1* Form1 = nullptr;

struct TForm1::BandChoice {
  int red = -1, green = -1, blue = -1;
};

namespace {

const QString kRegistryKey = QStringLiteral("\\Software\\Morvaine");
const QString kRegistryValue = QStringLiteral("Vandrel.BMPs");
const QString kLogFile = QStringLiteral("Vandrel.log");

QColor qColorOf(TColor c) {
  const TColor v = resolveColor(c);
  return QColor(redOf(v), greenOf(v), blueOf(v));
}

// List items of a fixed height, drawn as their text.
class FixedHeightItems final : public QStyledItemDelegate {
 public:
  FixedHeightItems(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
  }

 private:
  int m_height;
};

QListWidget* listBox(QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setItemDelegate(new FixedHeightItems(14, list));
  list->setUniformItemSizes(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSortingEnabled(false);
  return list;
}

QPushButton* button(QWidget* parent, const QString& text, int left, int top, int width,
                    int height) {
  auto* b = new QPushButton(text, parent);
  b->setGeometry(left, top, width, height);
  b->setAutoDefault(false);
  return b;
}

QFrame* panel(QWidget* parent) {
  auto* p = new QFrame(parent);
  p->setFrameShape(QFrame::NoFrame);
  return p;
}

// Runs `f` for double clicks of the left button anywhere on `target` (a list's empty area
// included).
class DoubleClicks final : public QObject {
 public:
  DoubleClicks(QObject* target, std::function<void()> f) : QObject(target), m_f(std::move(f)) {
    target->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      m_f();
      return true;
    }
    return false;
  }

 private:
  std::function<void()> m_f;
};

// A scroll area whose scrolled content is always large enough for every image on it.
QScrollArea* scrollBox(QWidget* parent) {
  auto* box = new QScrollArea(parent);
  box->setFrameShape(QFrame::StyledPanel);
  box->setWidgetResizable(false);
  auto* content = new QWidget;
  content->resize(0, 0);
  box->setWidget(content);
  return box;
}

void fitContent(QScrollArea* box) {
  QWidget* content = box->widget();
  int right = 0, bottom = 0;
  for (QWidget* child : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isHidden()) continue;
    right = std::max(right, child->x() + child->width());
    bottom = std::max(bottom, child->y() + child->height());
  }
  content->resize(right, bottom);
}

QString fromLocal(const std::string& s) { return QString::fromLocal8Bit(s); }
std::string toLocal(const QString& s) { return s.toLocal8Bit().toStdString(); }

// Ends the progress display on every path out of a long command.
struct ProgressEnd {
  ~ProgressEnd() { platform::reportProgress({}, 0, 0); }
};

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

void TForm1::buildComponents() {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  QFont formFont(QStringLiteral("Arial"));
  formFont.setStyleHint(QFont::SansSerif);
  formFont.setPixelSize(11);
  setFont(formFont);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, qColorOf(clBtnFace));
  pal.setColor(QPalette::WindowText, qColorOf(clWindowText));
  setPalette(pal);
  setAutoFillBackground(true);
  move(46, 63);
  resize(590, 383);

  // Top: the band list and its buttons.
  Panel1 = panel(this);
  Panel1->setMinimumSize(540, 83);
  Panel1->setFixedHeight(83);
  SpeedButton2 = button(Panel1, QStringLiteral("&Help"), 8, 0, 75, 25);
  SpeedButton3 = button(Panel1, QStringLiteral("&About"), 8, 28, 75, 25);
  Button6 = button(Panel1, QStringLiteral("Splash again"), 8, 56, 75, 25);
  ListBox2 = listBox(Panel1);
  ListBox2->setGeometry(102, 2, 261, 77);
  Button2 = button(Panel1, QStringLiteral("Add file"), 366, 2, 55, 77);
  CheckBox1 = new QCheckBox(QStringLiteral("Sound notification"), Panel1);
  CheckBox1->setGeometry(424, 2, 107, 17);

  // Middle: the two result pages.
  PageControl1 = new QTabWidget(this);
  PageControl1->setDocumentMode(true);
  PageControl1->setMinimumHeight(250);
  TabSheet2 = new QWidget;
  Panel2 = panel(TabSheet2);
  Panel2->setFixedHeight(39);
  Button3 = button(Panel2, QStringLiteral("Load the given bitmaps"), 4, 6, 147, 25);
  Button4 = button(Panel2, QStringLiteral("&Combine RGB channels"), 160, 6, 169, 25);
  Button5 = button(Panel2, QStringLiteral("Classify"), 338, 6, 119, 25);
  Button1 = button(Panel2, QStringLiteral("Show histogram"), 464, 6, 103, 25);
  Button4->setEnabled(false);
  Button5->setEnabled(false);
  Button1->setEnabled(false);
  ProgressBar1 = new QProgressBar(Panel2);
  ProgressBar1->setGeometry(576, 8, 220, 21);
  ProgressBar1->setRange(0, 1000);
  ProgressBar1->hide();
  ScrollBox2 = scrollBox(TabSheet2);
  Image4 = new platform::ImageWidget(ScrollBox2->widget());
  Image4->setGeometry(8, 18, 105, 105);
  Image4->setToolTip(QStringLiteral("Double click to save the picture."));
  auto* page2 = new QVBoxLayout(TabSheet2);
  page2->setContentsMargins(0, 0, 0, 0);
  page2->setSpacing(0);
  page2->addWidget(Panel2);
  page2->addWidget(ScrollBox2, 1);
  PageControl1->addTab(TabSheet2, QStringLiteral("combined RGB"));

  TabSheet1 = new QWidget;
  Splitter1 = new QFrame(TabSheet1);
  Splitter1->setFixedWidth(1);
  Splitter1->setAutoFillBackground(true);
  QPalette splitterPal = Splitter1->palette();
  splitterPal.setColor(QPalette::Window, qColorOf(clHighlight));
  Splitter1->setPalette(splitterPal);
  Splitter1->setCursor(Qt::SplitHCursor);
  ScrollBox1 = scrollBox(TabSheet1);
  Image1 = new platform::ImageWidget(ScrollBox1->widget());
  Image1->setGeometry(20, 14, 105, 105);
  Image2 = new platform::ImageWidget(ScrollBox1->widget());
  Image2->setGeometry(20, 126, 105, 105);
  Image3 = new platform::ImageWidget(ScrollBox1->widget());
  Image3->setGeometry(150, 122, 105, 105);
  ListView1 = new QTreeWidget(TabSheet1);
  ListView1->setColumnCount(0);
  ListView1->setRootIsDecorated(false);
  ListView1->setFixedWidth(234);
  auto* page1 = new QHBoxLayout(TabSheet1);
  page1->setContentsMargins(0, 0, 0, 0);
  page1->setSpacing(0);
  page1->addWidget(Splitter1);
  page1->addWidget(ScrollBox1, 1);
  page1->addWidget(ListView1);
  PageControl1->addTab(TabSheet1, QStringLiteral("Results"));
  PageControl1->setCurrentWidget(TabSheet2);

  // Bottom: the activity log.
  ListBox1 = listBox(this);
  ListBox1->setFixedHeight(50);
  QPalette logPal = ListBox1->palette();
  logPal.setColor(QPalette::Base, qColorOf(clGrayText));
  ListBox1->setPalette(logPal);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  stack->addWidget(Panel1);
  stack->addWidget(PageControl1, 1);
  stack->addWidget(ListBox1);

  // The popup menu of the band list, for the panel and everything on it.
  PopupMenu1 = new QMenu(this);
  Deleteentry1 = PopupMenu1->addAction(QStringLiteral("Delete entry"));
  Addentry1 = PopupMenu1->addAction(QStringLiteral("Add entry"));
  QList<QWidget*> withMenu{Panel1};
  withMenu += Panel1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* w : withMenu) {
    w->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint& pos) {
      // A list reports the position on its viewport.
      const auto* area = qobject_cast<QAbstractScrollArea*>(w);
      PopupMenu1->popup((area ? area->viewport() : w)->mapToGlobal(pos));
    });
  }

  OpenDialog1.Filter = QStringLiteral(
      "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf|"
      "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|"
      "Icons (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf");

  // Components carry their names, for tests and tools that look for them.
  setObjectName(QStringLiteral("Form1"));
  const std::pair<QObject*, const char*> names[] = {{Panel1, "Panel1"},
                                                    {SpeedButton2, "SpeedButton2"},
                                                    {SpeedButton3, "SpeedButton3"},
                                                    {Button6, "Button6"},
                                                    {ListBox2, "ListBox2"},
                                                    {Button2, "Button2"},
                                                    {CheckBox1, "CheckBox1"},
                                                    {PageControl1, "PageControl1"},
                                                    {TabSheet2, "TabSheet2"},
                                                    {Panel2, "Panel2"},
                                                    {Button3, "Button3"},
                                                    {Button4, "Button4"},
                                                    {Button5, "Button5"},
                                                    {Button1, "Button1"},
                                                    {ProgressBar1, "ProgressBar1"},
                                                    {ScrollBox2, "ScrollBox2"},
                                                    {Image4, "Image4"},
                                                    {TabSheet1, "TabSheet1"},
                                                    {Splitter1, "Splitter1"},
                                                    {ScrollBox1, "ScrollBox1"},
                                                    {Image1, "Image1"},
                                                    {Image2, "Image2"},
                                                    {Image3, "Image3"},
                                                    {ListView1, "ListView1"},
                                                    {ListBox1, "ListBox1"},
                                                    {PopupMenu1, "PopupMenu1"},
                                                    {Deleteentry1, "Deleteentry1"},
                                                    {Addentry1, "Addentry1"}};
  for (const auto& [object, name] : names) object->setObjectName(QLatin1String(name));

  // Every handler runs inside the error display's wrapper.
  const auto on = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
    connect(sender, signal, this,
            [this, handler] { platform::guarded([this, handler] { (this->*handler)(); }); });
  };
  on(SpeedButton2, &QPushButton::clicked, &TForm1::Help1Click);
  on(SpeedButton3, &QPushButton::clicked, &TForm1::Aboutthisprogram1Click);
  on(Button6, &QPushButton::clicked, &TForm1::Button6Click);
  on(Button2, &QPushButton::clicked, &TForm1::Button2Click);
  on(Button3, &QPushButton::clicked, &TForm1::Button3Click);
  on(Button4, &QPushButton::clicked, &TForm1::Button4Click);
  on(Button5, &QPushButton::clicked, &TForm1::Button5Click);
  on(Button1, &QPushButton::clicked, &TForm1::Button1Click);
  on(Deleteentry1, &QAction::triggered, &TForm1::Deleteentry1Click);
  on(Addentry1, &QAction::triggered, &TForm1::Addentry1Click);
  on(Image1, &platform::ImageWidget::doubleClicked, &TForm1::Image1DblClick);
  on(Image2, &platform::ImageWidget::doubleClicked, &TForm1::Image2DblClick);
  on(Image3, &platform::ImageWidget::doubleClicked, &TForm1::Image3DblClick);
  on(Image4, &platform::ImageWidget::doubleClicked, &TForm1::Image4DblClick);
  new DoubleClicks(ListBox1->viewport(),
                   [this] { platform::guarded([this] { ListBox1DblClick(); }); });
}

// ---- Window creation, log, caption --------------------------------------------------------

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

  Image4->setGeometry(2, 10, Image4->width(), 0);
  Image1->setGeometry(2, 10, Image1->width(), 0);
  Image2->setGeometry(2, Image2->y(), Image2->width(), 0);
  Image3->setGeometry(2, Image3->y(), Image3->width(), 0);
  fitContent(ScrollBox1);
  fitContent(ScrollBox2);

  PageControl1->setFocus();
  debugview(QStringLiteral("Welcome to Vandrel"));

  const QByteArray copyright = LoadResText(QStringLiteral("myCR"));
  AppTitle = copyright.isEmpty() ? QStringLiteral("Vandrel")
                                 : QStringLiteral("Vandrel - ") + QString::fromUtf8(copyright);
  setWindowTitle(AppTitle);

  loadBandList();
}

void TForm1::fitToWorkArea() {
  // The window, frame included, covers the work area exactly and stays there.
  platform::pinToWorkArea(this);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!m_sizedToWorkArea) {
    m_sizedToWorkArea = true;
    QMetaObject::invokeMethod(
        this, [this] { fitToWorkArea(); }, Qt::QueuedConnection);
  }
}

void TForm1::debugview(const QString& msg) {
  if (CheckBox1->isChecked()) platform::Beep(1000, 300);
  ListBox1->addItem(platform::TimeToStr(QTime::currentTime()) + QStringLiteral(" - ") + msg);
  ListBox1->setCurrentRow(ListBox1->count() - 1);
  ListBox1->scrollToBottom();
}

QPushButton* TForm1::showHistogramButton() { return Button1; }

QRect TForm1::outerBounds() const { return frameGeometry(); }

QStringList TForm1::bandList() const {
  QStringList entries;
  for (int i = 0; i < ListBox2->count(); ++i) entries << ListBox2->item(i)->text();
  return entries;
}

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
    first = LoadResText(QStringLiteral("myabout"));
    second = LoadResText(QStringLiteral("mycont"));
  } else if (cmdType == CMD_HELP) {
    first = LoadResText(QStringLiteral("mylic"));
    second = LoadResText(QStringLiteral("myhelp"));
  } else {
    return;
  }
  ShowTextDialog(this, first + "\r\n\r\n\r\n\r\n" + second, AppTitle);
}

void TForm1::Button6Click() { ShowSplash(); }

// ---- Band list ------------------------------------------------------------------------------

void TForm1::Button2Click() {
  if (ListBox2->count() >= kMaxBands) {
    debugview(QStringLiteral("Error: Sorry, LANDSAT has only 7 layers/bands."));
    platform::dialogs().messageBox(this, QStringLiteral("Sorry, LANDSAT has only 7 layers/bands."),
                                   QStringLiteral("Error"));
    return;
  }
  const QString path = platform::dialogs().openPicture(this, OpenDialog1.Filter);
  if (path.isEmpty()) return;
  try {
    // The trial load reads the file as the loader will, and lets go of it at once.
    readBmpBand(toLocal(path));
  } catch (const std::exception&) {
    debugview(QStringLiteral("Error: \"") + path + QStringLiteral("\" is no valid Bitmap."));
    return;
  }
  ListBox2->addItem(path);
}

void TForm1::Addentry1Click() { Button2Click(); }

void TForm1::Deleteentry1Click() {
  if (ListBox2->currentRow() < 0 && ListBox2->count() > 0) ListBox2->setCurrentRow(0);
  if (ListBox2->count() == 0) return;
  delete ListBox2->takeItem(ListBox2->currentRow());
  // Nothing is selected afterwards (the list would otherwise move on to the next entry).
  ListBox2->setCurrentRow(-1);
  ListBox2->clearSelection();
}

void TForm1::loadBandList() {
  {
    TRegistry registry;
    try {
      registry.setRootHive(HKEY_LOCAL_MACHINE);
      registry.OpenRegKey(kRegistryKey, true, KEY_READ);
      const QByteArray text = registry.ReadRegString(kRegistryValue);
      ListBox2->clear();
      for (const std::string& entry : fromCommaText(text.toStdString()))
        ListBox2->addItem(fromLocal(entry));
    } catch (const std::exception&) {
      debugview(QStringLiteral("Error: Failed to load the configuration."));
    }
  }
  bool discarded = false;
  while (ListBox2->count() > kMaxBands) {
    delete ListBox2->takeItem(ListBox2->count() - 1);
    discarded = true;
  }
  if (discarded)
    debugview(QStringLiteral(
        "Error: All items from listbox which exceeded the 7 layers were discarded."));
  if (ListBox2->count() > 0) ListBox2->setCurrentRow(0);
}

void TForm1::saveBandList() {
  TRegistry registry;
  try {
    registry.setRootHive(HKEY_LOCAL_MACHINE);
    registry.OpenRegKey(kRegistryKey, true, KEY_READ | KEY_WRITE);
    std::vector<std::string> entries;
    for (const QString& entry : bandList()) entries.push_back(toLocal(entry));
    registry.WriteRegString(kRegistryValue, QByteArray::fromStdString(commaText(entries)));
  } catch (const std::exception&) {
    platform::dialogs().messageBox(this, QStringLiteral("Failed to save the configuration."),
                                   QStringLiteral("Error"));
  }
}

void TForm1::FormClose() { saveBandList(); }

void TForm1::closeEvent(QCloseEvent* event) {
  platform::guarded([this] { FormClose(); });
  event->accept();
  // Closing the main window ends the program: the other top-level windows go with it.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this && w->isVisible() && w->isWindow()) w->close();
}

// ---- Analysis commands ----------------------------------------------------------------------

void TForm1::showProgress(const QString& what, qint64 done, qint64 total) {
  if (total <= 0) {
    ProgressBar1->hide();
    return;
  }
  ProgressBar1->setFormat(what + QStringLiteral(" %p%"));
  ProgressBar1->setValue(static_cast<int>(std::clamp<qint64>(done * 1000 / total, 0, 1000)));
  ProgressBar1->show();
  // Painted at once: the long steps report between events, not from an event loop.
  ProgressBar1->repaint();
}

void TForm1::Button3Click() {
  debugview(QStringLiteral(
      "-> Load bitmaps. This may take a while due to several computations which will be "
      "applied."));
  const QStringList list = bandList();
  BandFiles.clear();
  for (const QString& entry : list) BandFiles.push_back(toLocal(entry));
  LS_layers8 layers;
  bool completed = false;
  {
    ProgressEnd progressEnd;
    completed = LoadLayers(BandFiles, layers);
  }
  if (!completed) return;
  m_loadedList = list;
  debugview(QStringLiteral("Success: Loaded the bitmaps (including pre-computations)."));
  Button5->setEnabled(true);
  Button4->setEnabled(true);
  Button1->setEnabled(true);
  if (Histowindow) Histowindow->layersReplaced();
}

void TForm1::Button1Click() {
  Button1->setEnabled(false);
  if (Histowindow) {
    Histowindow->show();
    Histowindow->raise();
    Histowindow->activateWindow();
  }
}

std::optional<QString> TForm1::bandListRefusal(const QStringList& loadedList) const {
  if (bandList() == loadedList) return std::nullopt;
  return QStringLiteral(
      "The band list has changed since the bitmaps were loaded. Load the given bitmaps again.");
}

bool TForm1::combine(const LS_layers8& layers, const QStringList& loadedList, BandChoice& choice) {
  {
    TRGBch dialog(this, [this] { return bandList(); });
    platform::dialogs().execDialog(dialog);
    choice = {dialog.ComboBox1->currentIndex(), dialog.ComboBox2->currentIndex(),
              dialog.ComboBox3->currentIndex()};
  }
  RedBand = choice.red;
  GreenBand = choice.green;
  BlueBand = choice.blue;

  std::optional<QString> why;
  if (!layers.empty()) why = bandListRefusal(loadedList);
  if (!why) {
    if (auto refusal = compositeRefusal(layers, choice.red, choice.green, choice.blue))
      why = QString::fromStdString(*refusal);
  }
  if (why) {
    debugview(QStringLiteral("Error: ") + *why);
    return false;
  }

  const TPrepBMP8& red = layers[choice.red];
  Image4->setGeometry(Image4->x(), Image4->y(), red.Width, red.Height);
  Raster& raster = Image4->newRaster(red.Width, red.Height);
  debugview(QStringLiteral("-> Starting color combination."));
  CombineRgb(layers, choice.red, choice.green, choice.blue, raster.canvas());
  Image4->show();
  Image4->changed();
  fitContent(ScrollBox2);
  debugview(QStringLiteral("Success: Color combination finished."));
  return true;
}

void TForm1::Button4Click() {
  // The command works on the set and band list of the last load as they are now; a load
  // started meanwhile replaces LoadedLayers without touching this copy.
  const LS_layers8 layers = LoadedLayers;
  BandChoice choice;
  combine(layers, m_loadedList, choice);
}

void TForm1::Button5Click() {
  if (platform::dialogs().confirm(
          QStringLiteral("The following computation will take pretty long. Proceed?\r\n(Note: "
                         "Best is to give the \"natural\" RGB combination in the following "
                         "dialog!)")) == platform::Answer::No)
    return;
  // Own references to the layer set and the band choice: commands run from the event
  // processing below may load other bands or choose other ones without changing what this
  // classification reads.
  const LS_layers8 layers = LoadedLayers;
  const QStringList loadedList = m_loadedList;
  BandChoice choice;
  if (!combine(layers, loadedList, choice)) return;
  if (auto why = classificationRefusal(layers, choice.red, choice.green, choice.blue)) {
    debugview(QStringLiteral("Error: ") + QString::fromStdString(*why));
    return;
  }

  debugview(QStringLiteral("-> Starting classification. This will take VERY long!"));
  const int run = ++m_classifications;
  ProgressEnd progressEnd;
  const Classification classes =
      ClassifyPatterns(layers, [this](std::int64_t done, std::int64_t total) {
        showProgress(QStringLiteral("Classifying"), done, total);
      });
  const QString drawing = QStringLiteral("Drawing the results");
  showProgress(drawing, 0, 3);
  const int width = layers[0].Width, height = layers[0].Height;
  const auto drawClassMapImage = [&] {
    Image1->setGeometry(Image1->x(), Image1->y(), width, height);
    Raster& raster = Image1->newRaster(width, height);
    Canvas canvas = raster.canvas();
    canvas.brush().color = clBlack;
    canvas.FillRect(0, 0, width, height);
    drawClassMap(classes.ClassMap, canvas);
    Image1->changed();
    fitContent(ScrollBox1);
  };
  drawClassMapImage();
  showProgress(drawing, 1, 3);

  for (int round = 0; round < 11; ++round) platform::processPendingEvents();
  // A classification run from those events has drawn its own class map; this one finishes
  // last, so its three images are put back together.
  if (run != m_classifications) drawClassMapImage();

  const BigVector<TColor> rgbMap = RgbMap(layers, choice.red, choice.green, choice.blue);
  Image2->setGeometry(Image2->x(), Image1->y() + Image1->height() + 10, width, height);
  drawOrOverlay(classes.ClassMap, rgbMap, Image2->newRaster(width, height).canvas());
  Image2->changed();
  showProgress(drawing, 2, 3);
  Image3->setGeometry(Image3->x(), Image2->y() + Image2->height() + 10, width, height);
  drawAndOverlay(classes.ClassMap, rgbMap, Image3->newRaster(width, height).canvas());
  Image3->changed();
  fitContent(ScrollBox1);

  debugview(QStringLiteral("Success: Classification finished. (found %1 distinct pattern)")
                .arg(classes.count));
  PageControl1->setCurrentWidget(TabSheet1);
}

// ---- Result export --------------------------------------------------------------------------

void TForm1::saveImage(platform::ImageWidget* image, const QString& defaultName) {
  SaveDialog1.FileName = defaultName;
  const QString path = platform::dialogs().saveFile(this, SaveDialog1.Title, SaveDialog1.Filter,
                                                    SaveDialog1.DefaultExt, SaveDialog1.FileName);
  if (path.isEmpty()) return;
  if (QFileInfo::exists(path) &&
      platform::dialogs().confirm(QStringLiteral("The file already exists!\r\nOverwrite?")) ==
          platform::Answer::No) {
    debugview(QStringLiteral("Error: Nothing saved. (0)"));
    return;
  }
  writeBmp(image->bitmap(), toLocal(path));
  if (QFileInfo::exists(path))
    debugview(QStringLiteral("Success: ") + path + QStringLiteral(" saved."));
}

void TForm1::Image1DblClick() { saveImage(Image1, QStringLiteral("ClassifiedRGB24.bmp")); }
void TForm1::Image2DblClick() { saveImage(Image2, QStringLiteral("ClassifiedRGB24_OR_RGB.bmp")); }
void TForm1::Image3DblClick() { saveImage(Image3, QStringLiteral("ClassifiedRGB24_AND_RGB.bmp")); }
void TForm1::Image4DblClick() { saveImage(Image4, QStringLiteral("CombinedRGB.bmp")); }

}  // namespace vandrel
