// The main window's components and their places: the band list at the top, the two result
// pages in the middle, the activity log at the bottom; every handler wired to its event.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "core/color.h"
#include "mainwin/form1.h"
#include "mainwin/form1_parts.h"
#include "platform/dialogs.h"
#include "platform/look.h"
#include "viewer/image_view.h"

namespace vandrel {
namespace {

using platform::fillBackground;
using platform::qColorOf;

QListWidget* listBox(QWidget* parent) {
  auto* list = new QListWidget(parent);
  list->setItemDelegate(new platform::FixedHeightItems(14, list));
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

// An empty place of a fixed size, for widgets placed on it by hand: the tab row's corner
// takes its size from the size hint, which a widget without a layout does not give.
class FixedPlace final : public QWidget {
 public:
  FixedPlace(QSize size, QWidget* parent) : QWidget(parent), m_size(size) { setFixedSize(size); }
  QSize sizeHint() const override { return m_size; }

 private:
  QSize m_size;
};

// Runs `f` whenever `target` changes its size.
class Resized final : public QObject {
 public:
  Resized(QWidget* target, std::function<void()> f) : QObject(target), m_f(std::move(f)) {
    target->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) m_f();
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

}  // namespace

void TForm1::buildComponents() {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(platform::formFont(QStringLiteral("Arial")));
  fillBackground(this, clBtnFace);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, qColorOf(clWindowText));
  setPalette(pal);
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
  LevelsButton = button(Panel1, QStringLiteral("Levels..."), 536, 0, 75, 21);
  // The read-out sits above both pages, so that it follows the mouse over every image. It
  // takes the rest of the panel right of the band list, wrapped over up to four lines: seven
  // bands with their raw values and reflectances, then the class, are longer than any screen.
  Readout = new QLabel(Panel1);
  Readout->setWordWrap(true);
  Readout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Readout->move(424, 22);
  new Resized(Panel1, [this] {
    Readout->resize(std::max(0, Panel1->width() - Readout->x() - 4),
                    Panel1->height() - Readout->y());
  });
  LevelsButton->setToolTip(
      QStringLiteral("How bands deeper than 8 bits become levels, and QA masking."));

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
  // Progress and Cancel at the right of the tab row: seen on either page, clear of the
  // controls on the pages. Their place keeps its size while they are hidden.
  auto* busy = new FixedPlace(QSize(150 + 4 + 68 + 4, 21), PageControl1);
  ProgressBar1 = new QProgressBar(busy);
  ProgressBar1->setGeometry(0, 0, 150, 21);
  ProgressBar1->setRange(0, 1000);
  ProgressBar1->hide();
  CancelButton = button(busy, QStringLiteral("Cancel"), 154, 0, 68, 21);
  CancelButton->hide();
  CancelButton->setToolTip(QStringLiteral("Stops the running command (Esc)."));
  PageControl1->setCornerWidget(busy, Qt::TopRightCorner);
  EnhanceBox = new QComboBox(Panel2);
  EnhanceBox->setGeometry(804, 6, 170, 25);
  EnhanceBox->setToolTip(QStringLiteral("How the composite is shown; the saved file stays plain."));
  EnhanceBox->addItem(QStringLiteral("Plain composite"), QStringLiteral("none"));
  EnhanceBox->addItem(QStringLiteral("Min-max stretch"), QStringLiteral("minmax"));
  EnhanceBox->addItem(QStringLiteral("2 % clip stretch"), QStringLiteral("clip:2"));
  EnhanceBox->addItem(QStringLiteral("2 std. dev. stretch"), QStringLiteral("stddev:2"));

  ScrollBox2 = scrollBox(TabSheet2);
  Image4 = new viewer::ImageView(ScrollBox2->widget());
  Image4->place(8, 18, 105, 105);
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
  fillBackground(Splitter1, clHighlight);
  Splitter1->setCursor(Qt::SplitHCursor);
  ScrollBox1 = scrollBox(TabSheet1);
  Image1 = new viewer::ImageView(ScrollBox1->widget());
  Image1->place(20, 14, 105, 105);
  Image2 = new viewer::ImageView(ScrollBox1->widget());
  Image2->place(20, 126, 105, 105);
  Image3 = new viewer::ImageView(ScrollBox1->widget());
  Image3->place(150, 122, 105, 105);
  buildClassComponents();
  auto* page1 = new QHBoxLayout(TabSheet1);
  page1->setContentsMargins(0, 0, 0, 0);
  page1->setSpacing(0);
  page1->addWidget(Splitter1);
  page1->addWidget(ScrollBox1, 1);
  page1->addWidget(ClassPane);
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
      "Icons (*.ico)|*.ico|Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf|"
      "GeoTIFF (*.tif;*.tiff)|*.tif;*.tiff|Landsat metadata (*_MTL.txt)|*_MTL.txt");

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
                                                    {CancelButton, "CancelButton"},
                                                    {EnhanceBox, "EnhanceBox"},
                                                    {Readout, "Readout"},
                                                    {LevelsButton, "LevelsButton"},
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
  on(CancelButton, &QPushButton::clicked, &TForm1::CancelButtonClick);
  // The button is on the "combined RGB" page only; Esc cancels from either page.
  on(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated,
     &TForm1::CancelButtonClick);
  on(LevelsButton, &QPushButton::clicked, &TForm1::LevelsButtonClick);
  on(Deleteentry1, &QAction::triggered, &TForm1::Deleteentry1Click);
  on(Addentry1, &QAction::triggered, &TForm1::Addentry1Click);
  on(Image1, &viewer::ImageView::doubleClicked, &TForm1::Image1DblClick);
  on(Image2, &viewer::ImageView::doubleClicked, &TForm1::Image2DblClick);
  on(Image3, &viewer::ImageView::doubleClicked, &TForm1::Image3DblClick);
  on(Image4, &viewer::ImageView::doubleClicked, &TForm1::Image4DblClick);
  connect(EnhanceBox, &QComboBox::activated, this, [this] {
    platform::guarded([this] {
      saveEnhancement();
      applyEnhancement();
    });
  });
  ImageLink = new viewer::ViewLink(this);
  for (viewer::ImageView* image : {Image4, Image1, Image2, Image3}) {
    ImageLink->add(image);
    connect(image, &viewer::ImageView::pixelHovered, this, &TForm1::showReadout);
    connect(image, &viewer::ImageView::hoverLeft, this, &TForm1::clearReadout);
  }
  new DoubleClicks(ListBox1->viewport(),
                   [this] { platform::guarded([this] { ListBox1DblClick(); }); });
}

}  // namespace vandrel
