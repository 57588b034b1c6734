// The class table's side of the main window: bins chosen beside "Classify", the table of the
// last classification on the "Results" page with its legend, the class map in distinct
// colours or with the selected classes highlighted, and "Export classes...".
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/bmp.h"
#include "core/errors.h"
#include "core/layers.h"
#include "mainwin/class_map_style.h"
#include "mainwin/class_table_view.h"
#include "mainwin/form1.h"
#include "mainwin/form1_parts.h"
#include "platform/dialogs.h"
#include "products/class_colors.h"
#include "products/class_table.h"
#include "products/pipeline.h"
#include "viewer/image_view.h"

namespace vandrel {

using detail::toLocal;

namespace {

const QString kBinsValue = QStringLiteral("Vandrel.Bins");
constexpr int kDefaultBins = 8;

}  // namespace

void TForm1::buildClassComponents() {
  BinsBox = new QComboBox(Panel2);
  BinsBox->setGeometry(576, 6, 112, 25);
  BinsBox->setToolTip(
      QStringLiteral("Classify the exact levels, or each band's levels grouped into bins."));
  BinsBox->addItem(QStringLiteral("No bins"), QStringLiteral("none"));
  BinsBox->addItem(QStringLiteral("Equal bins"), QStringLiteral("equal"));
  BinsBox->addItem(QStringLiteral("Quantile bins"), QStringLiteral("quantile"));
  BinsCount = new QSpinBox(Panel2);
  BinsCount->setGeometry(692, 6, 52, 25);
  BinsCount->setRange(kMinBins, kMaxBins);
  BinsCount->setValue(kDefaultBins);
  BinsCount->setToolTip(QStringLiteral("Bins per band"));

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
  ListView1 = new QTreeView(ClassPane);
  ListView1->setRootIsDecorated(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setAllColumnsShowFocus(true);
  ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setFixedWidth(234);
  ClassModel = new ClassTableModel(this);
  ListView1->setModel(ClassModel);
  ListView1->header()->setSortIndicator(1, Qt::AscendingOrder);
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
          guardedSlot([this] { ClassStyle->setDistinct(ClassColoursBox->currentIndex() == 1); }));
  connect(ExportButton, &QPushButton::clicked, this, guardedSlot([this] { ExportButtonClick(); }));
  connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          guardedSlot([this] { classSelectionChanged(); }));
  loadBinning();
}

void TForm1::loadBinning() {
  // A missing or unreadable value is no binning; nothing to report.
  const auto stored = parseBinning(detail::storedText(kBinsValue).value_or("").toStdString());
  const QSignalBlocker blockCount(BinsCount);
  BinsBox->setCurrentIndex(stored ? (stored->quantile ? 2 : 1) : 0);
  BinsCount->setValue(stored ? stored->count : kDefaultBins);
  BinsCount->setEnabled(stored.has_value());
}

void TForm1::saveBinning() {
  // As the enhancement choice: remembered when the store can be written, in force either way.
  const auto bins = binning();
  QByteArray text = "none";
  if (bins) text = QByteArray::number(bins->count) + (bins->quantile ? ":quantile" : "");
  detail::storeText(kBinsValue, text);
}

std::optional<Binning> TForm1::binning() const {
  if (BinsBox->currentIndex() <= 0) return std::nullopt;
  return Binning{BinsCount->value(), BinsBox->currentIndex() == 2};
}

TForm1::ClassResults TForm1::classResults(const Classification& classes, const LS_layers8& layers,
                                          bool binned, const SceneDetails& details) {
  ClassResults results;
  if (details && !details->empty()) results.grid = details->front().header.grid;
  results.table = std::make_shared<const ClassTable>(
      classes, layers, binned,
      tableBands(details ? *details : std::vector<SceneLayer>{}, layers.size()),
      pixelArea(results.grid));
  results.palette = distinctPalette(*results.table);
  results.names = ClassNames(classes.count);
  return results;
}

void TForm1::showClassResults(Classification classes, ClassResults results) {
  m_classes = std::make_shared<const Classification>(std::move(classes));
  m_classResults = std::move(results);
  ClassModel->setTable(m_classResults.table, m_classResults.palette, m_classResults.names);
  // The rows keep the order the user chose for the table before.
  const QHeaderView* header = ListView1->header();
  ClassModel->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
  // Narrow columns, each as wide as the rows shown need (only those are measured).
  for (int column = 1; column < ClassModel->columnCount(); ++column)
    ListView1->resizeColumnToContents(column);
  ListView1->header()->resizeSection(0, 22);
  ExportButton->setEnabled(true);
  const Raster* map = Image1->picture().picture();
  ClassStyle->setClasses(m_classes, map ? map->width() : 0, map ? map->height() : 0,
                         m_classResults.palette);
  showProfiles();
}

void TForm1::classSelectionChanged() {
  const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
  std::vector<bool> selected;
  if (!rows.isEmpty() && m_classResults.table) {
    selected.assign(static_cast<std::size_t>(m_classResults.table->count()) + 1, false);
    for (const QModelIndex& row : rows)
      selected[static_cast<std::size_t>(ClassModel->classAt(row.row()))] = true;
  }
  ClassStyle->setSelection(std::move(selected));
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
          const auto saved = [&host](const std::string& path) {
            host.debugview("Success: " + path + " saved.");
          };
          const std::string csv = classesCsv(*results.table, results.names);
          const std::string csvPath = pathOf(kClassTableFileName);
          writeFileAtomically(csvPath,
                              {reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()});
          saved(csvPath);
          if (!geo) return;
          if (composite) {
            host.checkCancelled();
            m_geoTiff.composite(pathOf(kCompositeGeoTiffName), *composite, grid);
            saved(pathOf(kCompositeGeoTiffName));
          }
          host.checkCancelled();
          for (const std::string& path : m_geoTiff.classes(pathOf(kClassesGeoTiffName), *classes,
                                                           *results.table, results.palette, grid))
            saved(path);
        },
        true, QStringLiteral("Error: Export cancelled. The files written before are kept."));
  } catch (const std::exception& e) {
    const auto* bitmap = dynamic_cast<const EBitmapError*>(&e);
    const QString reason = QString::fromStdString(bitmap ? bitmap->detailed() : e.what());
    debugview(QStringLiteral("Error: Export failed: ") + reason);
    platform::dialogs().errorBox(this, reason, AppTitle);
  }
}

}  // namespace vandrel
