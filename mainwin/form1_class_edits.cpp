// What the user does to the classes on the "Results" page: names them in the table, merges
// the selected ones into one, and sees (and saves) the selected classes' spectral profiles in
// the chart under the table.
#include <QBuffer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <stdexcept>

#include "core/bmp.h"
#include "mainwin/class_map_style.h"
#include "mainwin/class_selection.h"
#include "mainwin/class_table_view.h"
#include "mainwin/form1.h"
#include "mainwin/form1_parts.h"
#include "mainwin/spectral_profile_view.h"
#include "platform/dialogs.h"
#include "platform/events.h"
#include "products/class_edits.h"
#include "viewer/image_view.h"

namespace vandrel {

// Needs ListView1 and ClassModel to exist already: it moves the table into the splitter and
// listens to the model's renames. Both buttons start disabled; showProfiles enables them as the
// selection allows.
void TForm1::buildClassEditComponents(QVBoxLayout& pane) {
  MergeButton = new QPushButton(QStringLiteral("Merge classes"), ClassPane);
  MergeButton->setAutoDefault(false);
  MergeButton->setEnabled(false);
  MergeButton->setToolTip(QStringLiteral(
      "The selected classes become one: the lowest of their numbers, on the map and in the "
      "table."));
  SaveChartButton = new QPushButton(QStringLiteral("Save chart..."), ClassPane);
  SaveChartButton->setAutoDefault(false);
  SaveChartButton->setEnabled(false);
  SaveChartButton->setToolTip(QStringLiteral("Save the profiles chart as a PNG image."));
  ClassSplitter = new QSplitter(Qt::Vertical, ClassPane);
  ClassSplitter->setChildrenCollapsible(false);
  ProfileChart = new SpectralProfileView(ClassSplitter);
  // addWidget moves a widget already in the splitter to the end, so the table ends up above the
  // chart; stretch 3 to 2 gives the table three fifths of any spare height.
  ClassSplitter->addWidget(ListView1);
  ClassSplitter->addWidget(ProfileChart);
  ClassSplitter->setStretchFactor(0, 3);
  ClassSplitter->setStretchFactor(1, 2);
  // A class is renamed by double-click or the edit key; the model's renamed signal carries the new
  // name to the results and the chart.
  ListView1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);

  auto* edits = new QHBoxLayout;
  edits->setContentsMargins(2, 0, 2, 2);
  edits->addWidget(MergeButton, 1);
  edits->addWidget(SaveChartButton, 1);
  pane.addLayout(edits);
  pane.addWidget(ClassSplitter, 1);

  // Each component gets its object name, as the header's components are named after the window's
  // layout.
  const std::pair<QObject*, const char*> names[] = {{MergeButton, "MergeButton"},
                                                    {SaveChartButton, "SaveChartButton"},
                                                    {ClassSplitter, "ClassSplitter"},
                                                    {ProfileChart, "ProfileChart"}};
  for (const auto& [object, name] : names) object->setObjectName(QLatin1String(name));

  // Wraps a handler in platform::guarded, so that an exception leaving it ends that handler and
  // goes to the default error display.
  const auto guardedSlot = [this](auto f) {
    return [this, f] { platform::guarded([this, f] { f(); }); };
  };
  connect(MergeButton, &QPushButton::clicked, this, guardedSlot([this] { MergeButtonClick(); }));
  connect(SaveChartButton, &QPushButton::clicked, this, guardedSlot([this] { SaveChartClick(); }));
  connect(ProfileChart, &SpectralProfileView::saveAsked, this,
          guardedSlot([this] { SaveChartClick(); }));
  // Keeps the names in m_classResults equal to the table's, and redraws the chart, whose legend
  // shows them.
  connect(ClassModel, &ClassTableModel::renamed, this, guardedSlot([this] {
            m_classResults.names = ClassModel->names();
            showProfiles();
          }));
  // The menu appears only while a classification is shown. Its one entry is enabled exactly when
  // the Merge button is, so picking it does what the button does.
  connect(ListView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    platform::guarded([&] {
      if (!m_classResults.table) return;
      QMenu menu(ListView1);
      QAction* merge = menu.addAction(QStringLiteral("Merge classes"));
      merge->setEnabled(MergeButton->isEnabled());
      if (menu.exec(ListView1->viewport()->mapToGlobal(at)) == merge) MergeButtonClick();
    });
  });
}

std::vector<std::pair<int, int>> TForm1::selectedRowRanges() const {
  return ClassSelection->rowRanges();
}

// Counts every selected row into `selected` but stops gathering class numbers after
// kMaxProfileLines + 1, so a huge selection costs a few ranges, not millions of rows.
void TForm1::showProfiles() {
  const std::shared_ptr<const ClassTable>& table = m_classResults.table;
  // The first classes of the selection from the top of the table, counted to the end; a
  // selection of millions of rows is a few ranges.
  std::vector<std::int32_t> classes;
  std::int64_t selected = 0;
  if (table)
    for (const auto& [top, bottom] : selectedRowRanges()) {
      selected += bottom - top + 1;
      for (int row = top; row <= bottom && classes.size() <= std::size_t{kMaxProfileLines}; ++row)
        classes.push_back(ClassModel->classAt(row));
    }
  // Set before the table check: with no classification `selected` stays 0 and both buttons are
  // disabled.
  MergeButton->setEnabled(selected >= 2);
  SaveChartButton->setEnabled(selected > 0);
  if (!table) {
    ProfileChart->setProfiles({});
    return;
  }
  const ClassTableModel::Palette& legend = ClassModel->legend();
  SpectralProfiles profiles =
      classProfiles(*table, legend ? std::span<const TColor>(*legend) : std::span<const TColor>(),
                    ClassModel->names(), classes);
  // What the chart leaves out, clamped to int: 1,000,000 selected rows with 20 lines drawn give
  // 999,980.
  profiles.notDrawn = static_cast<int>(
      std::min<std::int64_t>(selected - static_cast<std::int64_t>(profiles.lines.size()), INT32_MAX));
  ProfileChart->setProfiles(std::move(profiles));
}

void TForm1::MergeButtonClick() {
  // refusedWhileBusy logs its own reason; with no classification shown there is nothing to merge.
  if (refusedWhileBusy() || !m_classes || !m_classResults.table) return;
  const std::vector<std::pair<int, int>> rows = selectedRowRanges();
  std::int64_t selectedRows = 0;
  for (const auto& [top, bottom] : rows) selectedRows += bottom - top + 1;
  if (selectedRows < 2) {
    debugview(QStringLiteral("Error: Select two classes or more to merge."));
    return;
  }
  // The work reads its own references: nothing it reads is replaced meanwhile, as every
  // other command waits for it.
  const std::shared_ptr<const Classification> before = m_classes;
  // The header's sort column and order go to the worker, so the merged table is re-sorted the way
  // the user left it.
  const ClassResults results = m_classResults;
  const ClassNames names = ClassModel->names();
  const ClassTableModel::Order order = ClassModel->order();
  const QHeaderView* header = ListView1->horizontalHeader();
  const int sortColumn = header->sortIndicatorSection();
  const Qt::SortOrder sortOrder = header->sortIndicatorOrder();
  const Raster* orShown = Image2->picture().picture();
  const Raster* andShown = Image3->picture().picture();
  const Raster* mapShown = Image1->picture().picture();
  const int width = mapShown ? mapShown->width() : 0, height = mapShown ? mapShown->height() : 0;
  // The three images are redrawn only when both overlays exist and the map covers the class map,
  // e.g. 100 by 50 for 5,000 pixels; otherwise only the table and the classification change.
  const bool overlays = orShown && andShown &&
                        static_cast<std::size_t>(width) * height == before->ClassMap.size();

  ClassMerge merge;
  Classification after;
  ClassResults merged;
  Raster map, orAfter, andAfter;
  const bool finished = runOnWorker(
      [&](WorkerHost& worker, WorkerUi&) {
        PipelineHost& host = pipelineHost(worker);
        const auto check = [&host] { host.checkCancelled(); };
        std::vector<std::int32_t> selected;
        selected.reserve(static_cast<std::size_t>(selectedRows));
        for (const auto& [top, bottom] : rows) {
          // Cancelling is checked between ranges, so one long range runs through before a cancel
          // takes effect here.
          check();
          for (int row = top; row <= bottom; ++row)
            selected.push_back(order ? (*order)[static_cast<std::size_t>(row)] : row + 1);
        }
        merge = planMerge(before->count, selected);
        after = mergedClassification(*before, merge, check);
        merged.table = std::make_shared<const ClassTable>(results.table->merged(merge));
        merged.names = names.merged(merge);
        merged.grid = results.grid;
        merged.sortColumn = sortColumn;
        merged.sortOrder = sortOrder;
        merged.order =
            ClassTableModel::sortedOrder(*merged.table, sortColumn, sortOrder, check, merged.names);
        if (!overlays) return;
        // The map is drawn on black, the OR and AND overlays on white, as mergeOverlays expects
        // its outputs prepared.
        map = Raster(width, height, clBlack);
        drawClassMap(after.ClassMap, map.canvas());
        orAfter = Raster(width, height, clWhite);
        andAfter = Raster(width, height, clWhite);
        mergeOverlays(before->ClassMap, after.ClassMap, *orShown, *andShown, orAfter, andAfter,
                      check);
      },
      true, QStringLiteral("Error: Merge cancelled. The classes shown before are kept."));
  if (!finished) return;

  // Each view takes its new raster and is told it changed, so the three images repaint together.
  if (overlays) {
    Raster* rasters[] = {&map, &orAfter, &andAfter};
    viewer::ImageView* views[] = {Image1, Image2, Image3};
    for (int i = 0; i < 3; ++i) {
      views[i]->setRaster(std::move(*rasters[i]));
      views[i]->changed();
    }
  }
  const std::int32_t into = merge.into;
  const std::int32_t count = merge.count;
  // The order is copied out before `merged` is moved into showClassResults.
  const ClassTableModel::Order mergedOrder = merged.order;
  showClassResults(std::move(after), std::move(merged));
  // The merged class is selected, so that its profile shows at once; the view scrolls to it
  // when its row is among those it has been handed (not all of a full scene's millions of
  // rows are).
  std::int32_t row = into - 1;
  // Finds the merged class's row in the new sort order; when it is absent, row becomes the order's
  // size.
  if (mergedOrder)
    row = static_cast<std::int32_t>(std::find(mergedOrder->begin(), mergedOrder->end(), into) -
                                    mergedOrder->begin());
  ClassSelection->selectOnly(row);
  // Scrolls only when the row lies within those the model has handed to the view.
  if (row < ClassModel->rowCount()) ListView1->scrollTo(ClassModel->index(row, 0));
  debugview(QStringLiteral("Success: %1 classes merged into class %2 (%3 classes now).")
                .arg(selectedRows)
                .arg(into)
                .arg(count));
}

void TForm1::SaveChartClick() {
  // Nothing is saved while the chart shows no profile.
  if (ProfileChart->profiles().lines.empty()) return;
  const QString path =
      platform::dialogs().saveFile(this, QStringLiteral("Save chart"),
                                   QStringLiteral("PNG images|*.png"), QStringLiteral("png"),
                                   QStringLiteral("profiles.png"));
  if (path.isEmpty()) return;
  // A No to overwriting logs the refusal and stops here.
  if (overwriteRefused(path)) return;
  // Made in memory and saved like every result: never a half-written file.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // Renders the chart at its saved size; an encoding failure throws and goes to the default error
  // display.
  if (!ProfileChart->image(ProfileChart->savedSize()).save(&buffer, "PNG"))
    throw std::runtime_error("The chart could not be made as PNG.");
  // The PNG bytes are written in one atomic step, so a failure leaves any earlier file whole.
  writeFileAtomically(detail::toLocal(path),
                      {reinterpret_cast<const std::uint8_t*>(png.constData()),
                       static_cast<std::size_t>(png.size())});
  debugview(QStringLiteral("Success: ") + path + QStringLiteral(" saved."));
}

}  // namespace vandrel
