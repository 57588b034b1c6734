// The class table's side of the main window: bins or k-means clusters chosen beside
// "Classify", the table of the
// last classification on the "Results" page with its legend, the class map in distinct
// colours or with the selected classes highlighted, and "Export classes...".
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "core/bmp.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/layers.h"
#include "mainwin/class_map_style.h"
#include "mainwin/class_selection.h"
#include "mainwin/class_table_view.h"
#include "mainwin/form1.h"
#include "mainwin/form1_parts.h"
#include "platform/dialogs.h"
#include "platform/ui_probe.h"
#include "products/class_colors.h"
#include "products/class_table.h"
#include "products/pipeline.h"
#include "viewer/image_view.h"

namespace vandrel {

using detail::toLocal;

namespace {

const QString kBinsValue = QStringLiteral("Vandrel.Bins");
constexpr int kDefaultBins = 8;
// The chooser's entry for k-means clusters, after no bins, equal and quantile bins.
constexpr int kClustersChoice = 3;

}  // namespace

void TForm1::buildClassComponents() {
  BinsBox = new QComboBox(Panel2);
  BinsBox->setGeometry(576, 6, 112, 25);
  BinsBox->setToolTip(
      QStringLiteral("Classify the exact levels, or each band's levels grouped into bins, or "
                     "group the pixels into k-means clusters."));
  BinsBox->addItem(QStringLiteral("No bins"), QStringLiteral("none"));
  BinsBox->addItem(QStringLiteral("Equal bins"), QStringLiteral("equal"));
  BinsBox->addItem(QStringLiteral("Quantile bins"), QStringLiteral("quantile"));
  BinsBox->addItem(QStringLiteral("k-means clusters"), QStringLiteral("kmeans"));
  BinsCount = new QSpinBox(Panel2);
  BinsCount->setGeometry(692, 6, 52, 25);
  BinsCount->setRange(kMinBins, kMaxBins);
  BinsCount->setValue(kDefaultBins);
  BinsCount->setToolTip(QStringLiteral("Bins per band, or clusters"));

  ClassPane = new QWidget(TabSheet1);
  ClassPane->setFixedWidth(234);
  ClassColoursBox = new QComboBox(ClassPane);
  ClassColoursBox->addItem(QStringLiteral("Class numbers"));
  ClassColoursBox->addItem(QStringLiteral("Distinct colours"));
  ClassColoursBox->setToolTip(
      QStringLiteral("How the class map is shown; its saved file keeps the class numbers."));
  ExportButton = new QPushButton(QStringLiteral("Export classes..."), ClassPane);
  ExportButton->setAutoDefault(false);
  ExportButton->setEnabled(false);
  // A table view: it asks for the rows it shows and nothing else, where a tree view lays out
  // every row (tens of millions on a full scene) at each reset and sort.
  ListView1 = new QTableView(ClassPane);
  ListView1->verticalHeader()->hide();
  ListView1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ListView1->verticalHeader()->setDefaultSectionSize(ListView1->fontMetrics().height() + 4);
  ListView1->horizontalHeader()->setHighlightSections(false);
  ListView1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  ListView1->setShowGrid(false);
  ListView1->setWordWrap(false);
  ListView1->setCornerButtonEnabled(false);
  ListView1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setFixedWidth(234);
  ClassModel = new ClassTableModel(this);
  ListView1->setModel(ClassModel);
  // A sort can move a selected class past the rows the view has been handed: the selection
  // keeps it (see ClassSelectionModel).
  QItemSelectionModel* plainSelection = ListView1->selectionModel();
  ClassSelection = new ClassSelectionModel(ClassModel, ListView1);
  ListView1->setSelectionModel(ClassSelection);
  delete plainSelection;
  ListView1->horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
  ListView1->setSortingEnabled(true);
  ClassStyle = new ClassMapStyle(Image1, this);

  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(2, 2, 2, 2);
  controls->addWidget(ClassColoursBox, 1);
  controls->addWidget(ExportButton);
  auto* pane = new QVBoxLayout(ClassPane);
  pane->setContentsMargins(0, 0, 0, 0);
  pane->setSpacing(0);
  pane->addLayout(controls);
  buildClassEditComponents(*pane);

  const std::pair<QObject*, const char*> names[] = {{BinsBox, "BinsBox"},
                                                    {BinsCount, "BinsCount"},
                                                    {ClassPane, "ClassPane"},
                                                    {ClassColoursBox, "ClassColoursBox"},
                                                    {ExportButton, "ExportButton"}};
  for (const auto& [object, name] : names) object->setObjectName(QLatin1String(name));

  const auto guardedSlot = [this](auto f) {
    return [this, f] { platform::guarded([this, f] { f(); }); };
  };
  connect(BinsBox, &QComboBox::activated, this, guardedSlot([this] {
            BinsCount->setEnabled(BinsBox->currentIndex() > 0);
            saveBinning();
          }));
  connect(BinsCount, &QSpinBox::valueChanged, this, guardedSlot([this] { saveBinning(); }));
  connect(ClassColoursBox, &QComboBox::activated, this,
          guardedSlot([this] { classColoursChosen(); }));
  connect(ClassStyle, &ClassMapStyle::paletteMade, this, [this] { classColoursChosen(); });
  connect(ExportButton, &QPushButton::clicked, this, guardedSlot([this] { ExportButtonClick(); }));
  connect(ClassSelection, &ClassSelectionModel::classesChanged, this,
          guardedSlot([this] { classSelectionChanged(); }));
  if (platform::uiProbeRunning()) {
    connect(ListView1->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { noteClassHeader(); });
    connect(ListView1->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this] { noteClassHeader(); });
    // Where the header lies is known once the page is shown and laid out.
    connect(PageControl1, &QTabWidget::currentChanged, this,
            [this] { QTimer::singleShot(100, this, [this] { noteClassHeader(); }); });
  }
  loadBinning();
}

void TForm1::loadBinning() {
  // A missing or unreadable value is no binning; nothing to report. Clusters are kept as
  // "K:kmeans" in the same value.
  const std::string text = detail::storedText(kBinsValue).value_or("").toStdString();
  const auto stored = parseBinning(text);
  const auto clusters = parseClusterChoice(text);
  const QSignalBlocker blockCount(BinsCount);
  BinsBox->setCurrentIndex(clusters ? kClustersChoice : stored ? (stored->quantile ? 2 : 1) : 0);
  BinsCount->setValue(clusters ? *clusters : stored ? stored->count : kDefaultBins);
  BinsCount->setEnabled(stored || clusters);
}

void TForm1::saveBinning() {
  // As the enhancement choice: remembered when the store can be written, in force either way.
  const auto bins = binning();
  const auto clusters = clusterChoice();
  QByteArray text = "none";
  if (bins) text = QByteArray::number(bins->count) + (bins->quantile ? ":quantile" : "");
  if (clusters) text = QByteArray::number(clusters->k) + ":kmeans";
  detail::storeText(kBinsValue, text);
}

std::optional<int> TForm1::parseClusterChoice(const std::string& text) {
  const std::string suffix = ":kmeans";
  if (text.size() <= suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  const auto count = parseBinning(text.substr(0, text.size() - suffix.size()));
  if (!count || count->quantile || count->count < kMinClusters || count->count > kMaxClusters)
    return std::nullopt;
  return count->count;
}

std::optional<ClusterRequest> TForm1::clusterChoice() const {
  if (BinsBox->currentIndex() != kClustersChoice) return std::nullopt;
  return ClusterRequest{BinsCount->value(), kDefaultClusterSeed};
}

std::optional<Binning> TForm1::binning() const {
  if (BinsBox->currentIndex() <= 0 || BinsBox->currentIndex() == kClustersChoice)
    return std::nullopt;
  return Binning{BinsCount->value(), BinsBox->currentIndex() == 2};
}

TForm1::ClassResults TForm1::classResults(const Classification& classes, const LS_layers8& layers,
                                          bool binned, const SceneDetails& details, int sortColumn,
                                          Qt::SortOrder sortOrder,
                                          const std::function<void()>& check) {
  ClassResults results;
  if (details && !details->empty()) results.grid = details->front().header.grid;
  results.table = std::make_shared<const ClassTable>(
      classes, layers, binned,
      tableBands(details ? *details : std::vector<SceneLayer>{}, layers.size()),
      pixelArea(results.grid), check);
  results.sortColumn = sortColumn;
  results.sortOrder = sortOrder;
  results.order = ClassTableModel::sortedOrder(*results.table, sortColumn, sortOrder, check);
  results.names = ClassNames(classes.count);
  return results;
}

void TForm1::showClassResults(Classification classes, ClassResults results) {
  m_classes = std::make_shared<const Classification>(std::move(classes));
  m_classResults = std::move(results);
  ClassModel->setTable(m_classResults.table, m_classResults.order, m_classResults.names);
  // The rows keep the order the user chose for the table: made with the table on the worker,
  // sorted again there when the choice changed meanwhile.
  const QHeaderView* header = ListView1->horizontalHeader();
  if (header->sortIndicatorSection() != m_classResults.sortColumn ||
      header->sortIndicatorOrder() != m_classResults.sortOrder)
    ClassModel->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
  fitClassColumns();
  platform::noteUiMark(QStringLiteral("class-table-shown"));
  ExportButton->setEnabled(true);
  const Raster* map = Image1->picture().picture();
  ClassStyle->setClasses(m_classes, m_classResults.table, map ? map->width() : 0,
                         map ? map->height() : 0);
  classColoursChosen();
}

void TForm1::fitClassColumns() {
  // The header's text and the rows at the top, spread over the table and at its end stand for
  // all rows; a wider value is seen by widening its column.
  constexpr int kSampleRows = 64;
  const int rows = ClassModel->rowCount();
  std::vector<int> sample;
  for (int i = 0; i < std::min(rows, kSampleRows); ++i) sample.push_back(i);
  if (rows > kSampleRows)
    for (int i = 0; i < kSampleRows; ++i)
      sample.push_back(
          static_cast<int>(static_cast<std::int64_t>(rows - 1) * i / (kSampleRows - 1)));
  const QFontMetrics rowFont(ListView1->font());
  const QFontMetrics headerFont(ListView1->horizontalHeader()->font());
  // Room for the cell's margins, and in the header for the sort indicator.
  constexpr int kCellMargin = 12, kHeaderMargin = 24;
  for (int column = 1; column < ClassModel->columnCount(); ++column) {
    int width = headerFont.horizontalAdvance(
                    ClassModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) +
                kHeaderMargin;
    for (const int row : sample)
      width = std::max(width,
                       rowFont.horizontalAdvance(ClassModel->index(row, column).data().toString()) +
                           kCellMargin);
    ListView1->setColumnWidth(column, width);
  }
  ListView1->setColumnWidth(0, 22);
  noteClassHeader();
}

void TForm1::noteClassHeader() {
  // For the responsiveness benchmark, which clicks the header's sections to sort.
  if (!platform::uiProbeRunning()) return;
  const QHeaderView* header = ListView1->horizontalHeader();
  const QWidget* viewport = header->viewport();
  const QPoint at = viewport->mapToGlobal(QPoint(0, 0));
  QString text = QStringLiteral("class-header %1 %2 %3 %4")
                     .arg(at.x())
                     .arg(at.y())
                     .arg(viewport->width())
                     .arg(viewport->height());
  for (int i = 0; i < header->count(); ++i)
    text += QStringLiteral(" %1:%2:%3")
                .arg(i)
                .arg(at.x() + header->sectionViewportPosition(i))
                .arg(header->sectionSize(i));
  platform::noteUiMark(text);
}

void TForm1::classColoursChosen() {
  // The legend shows the classes as the map does: in distinct colours once they are made.
  const bool distinct = ClassColoursBox->currentIndex() == 1;
  ClassStyle->setDistinct(distinct);
  ClassModel->setLegend(distinct ? ClassStyle->palette() : nullptr);
  showProfiles();
}

void TForm1::classSelectionChanged() {
  // The selection's ranges of rows; their classes are looked up on the style's worker, so
  // that a selection of millions of rows costs nothing here.
  ClassStyle->setSelection(m_classResults.table ? selectedRowRanges() : ClassMapStyle::RowRanges(),
                          ClassModel->order());
  showProfiles();
}

void TForm1::ExportButtonClick() {
  if (refusedWhileBusy() || !m_classes || !m_classResults.table) return;
  const QString folder =
      platform::dialogs().chooseFolder(this, QStringLiteral("Export classes to folder"));
  if (folder.isEmpty()) return;

  // What is written: the table always; with a georeferenced grid, the composite shown (when
  // it is of the grid's size) and the class numbers as GeoTIFF.
  const std::shared_ptr<const Classification> classes = m_classes;
  const ClassResults results = m_classResults;
  // The GeoTIFF's colour table is the distinct palette: made on the worker when the map has
  // not been shown in distinct colours yet.
  std::shared_ptr<const std::vector<TColor>> palette = ClassStyle->palette();
  const BandGrid& grid = results.grid;
  const bool geo = m_geoTiff.georeferenced && m_geoTiff.composite && m_geoTiff.classes &&
                   m_geoTiff.georeferenced(grid);
  const Raster* composite = geo ? Image4->picture().picture() : nullptr;
  if (composite && (composite->width() != grid.width || composite->height() != grid.height))
    composite = nullptr;
  QStringList names{QString::fromLatin1(kClassTableFileName)};
  if (composite) names << QString::fromLatin1(kCompositeGeoTiffName);
  if (geo)
    names << QString::fromLatin1(kClassesGeoTiffName) << QString::fromLatin1(kClassesAttributeName);
  QStringList existing;
  for (const QString& name : names)
    if (QFileInfo::exists(QDir(folder).filePath(name))) existing << name;
  if (!existing.isEmpty() &&
      platform::dialogs().confirm(QStringLiteral("The folder already holds ") +
                                  existing.join(QStringLiteral(", ")) +
                                  QStringLiteral(".\r\nOverwrite?")) != platform::Answer::Yes) {
    debugview(QStringLiteral("Error: Nothing exported."));
    return;
  }

  const auto pathOf = [&folder](const char* name) {
    return toLocal(QDir(folder).filePath(QString::fromLatin1(name)));
  };
  try {
    runOnWorker(
        [&](WorkerHost& worker, WorkerUi&) {
          PipelineHost& host = pipelineHost(worker);
          // The files are made in memory first and then replace those in the folder as one
          // set, so that a failure or an interruption never leaves a new map beside an old
          // table.
          const std::string csv = classesCsv(*results.table, results.names);
          std::vector<MadeFiles> made{
              {nullptr,
               {{kClassTableFileName,
                 {reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()}}}}};
          if (composite) {
            host.checkCancelled();
            // Fill is class 0 of the classification shown, as the batch tool's mask has it.
            made.push_back(m_geoTiff.composite(kCompositeGeoTiffName, pathOf(kCompositeGeoTiffName),
                                               *composite, grid, validMask(classes->ClassMap)));
          }
          if (geo) {
            host.checkCancelled();
            if (!palette)
              palette =
                  std::make_shared<const std::vector<TColor>>(distinctPalette(*results.table));
            host.checkCancelled();
            // The attribute table's Name column holds the names the table shows.
            const auto label = [&names = results.names](std::int32_t value) {
              return value == 0 ? defaultClassName(0) : names.label(value);
            };
            made.push_back(m_geoTiff.classes(kClassesGeoTiffName, pathOf(kClassesGeoTiffName),
                                             *classes, *results.table, *palette, label, grid));
          }
          std::vector<FileReplacement> set;
          for (const MadeFiles& files : made)
            set.insert(set.end(), files.files.begin(), files.files.end());
          host.checkCancelled();
          const OutputFolder out(toLocal(folder));
          out.saveTogether(set);
          for (const FileReplacement& file : set)
            if (!file.remove) host.debugview("Success: " + out.pathOf(file.name) + " saved.");
        },
        true, QStringLiteral("Error: Export cancelled. Nothing was replaced."));
  } catch (const std::exception& e) {
    const auto* bitmap = dynamic_cast<const EBitmapError*>(&e);
    const QString reason = QString::fromStdString(bitmap ? bitmap->detailed() : e.what());
    debugview(QStringLiteral("Error: Export failed: ") + reason);
    platform::dialogs().errorBox(this, reason, AppTitle);
  }
}

}  // namespace vandrel
