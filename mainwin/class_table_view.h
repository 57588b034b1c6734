#pragma once
// The class table on the "Results" page: one row per class with its legend colour, name
// (editable), pixels, share, area (when the grid is georeferenced) and per band its level
// range and mean. A model
// of its own rather than an item per class: a full scene has tens of millions of classes.
// Rows are served as the view asks for them; the row order is a shared array of class
// numbers made on a worker (or none for class order), swapped in whole when a sort is done,
// so that nothing on the interface thread walks all the classes.
#include <QAbstractTableModel>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/color.h"
#include "jobs/job.h"
#include "products/class_edits.h"
#include "products/class_table.h"

namespace vandrel {

// Which reflectance a band's value holds, as a column header or the read-out says it after the
// band's name: " TOA reflectance" (top of atmosphere, Level-1), " surface reflectance"
// (Level-2).
QString reflectanceWords(BandMeta::Reflectance kind);

class ClassTableModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Row -> class; null for class order (row r shows class r + 1). Never changed once made.
  using Order = std::shared_ptr<const std::vector<std::int32_t>>;
  // The legend colours, one per class 0 ... count; null for the class-number colours.
  using Palette = std::shared_ptr<const std::vector<TColor>>;

  // Rows handed to the view at a time, unless setFetchRows() says otherwise.
  static constexpr int kFetchRows = 1 << 18;

  explicit ClassTableModel(QObject* parent = nullptr);
  // Stops a sort still running and waits for it.
  ~ClassTableModel() override;

  // Shows `table` (nullptr: no rows) with its rows in `order`, which must hold each class
  // once (see sortedOrder()); a sort still running is dropped. The legend shows the
  // class-number colours until setLegend(); each class its label in `names` (default labels
  // when `names` is of another count).
  void setTable(std::shared_ptr<const ClassTable> table, Order order = nullptr,
                ClassNames names = ClassNames());
  const std::shared_ptr<const ClassTable>& table() const { return m_table; }
  // The names as shown, with the user's edits.
  const ClassNames& names() const { return m_names; }
  // The legend colours: the palette, or null for the class-number colours.
  const Palette& legend() const { return m_palette; }
  void setLegend(Palette palette);
  const Order& order() const { return m_order; }
  // The class shown in `row`.
  std::int32_t classAt(int row) const {
    return m_order ? (*m_order)[static_cast<std::size_t>(row)] : row + 1;
  }

  // The classes of `table` ordered by `column` (numbered as this model numbers its columns
  // for the table), equal values in class order; null for class order. The name column puts
  // the classes `names` names first, by name, then the others in class order. Runs on any
  // thread; `check` is called every few thousand classes and may throw to stop it.
  static Order sortedOrder(const ClassTable& table, int column, Qt::SortOrder order,
                           const std::function<void()>& check = {},
                           const ClassNames& names = ClassNames());

  // The rows are handed to the view in batches, the next when it scrolls to the end of
  // those it has: a view keeps a record per row it knows (a table view's row header does),
  // and tens of millions of them cost seconds of page faults on this thread. rowCount() is
  // the rows handed out so far; a sort never adds to them.
  int rowCount(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  // The rows of a batch (at least 1), from the next setTable() on.
  void setFetchRows(int rows) { m_fetchRows = std::max(rows, 1); }
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // The name column is editable: an edit names the class (cleanClassName), an empty one gives
  // it back its default label.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  // Orders the rows by the column's values, equal values in class order; the legend column
  // sorts as the pixel counts. The order is made on a worker and swapped in when ready (the
  // rows keep their order meanwhile; a newer sort replaces one still running); selections
  // follow their classes where their rows are handed out, and are dropped past them (see
  // reordering()). sorted() tells when it is shown.
  void sort(int column, Qt::SortOrder order) override;
  // True while a sort runs.
  bool sorting() const { return m_sortJob.running(); }

 signals:
  void sorted();
  // A sort's order is about to be shown: the class shown in row r moves to row rowAfter(r),
  // which may lie past the rows handed out. Emitted before layoutAboutToBeChanged(), for a
  // selection that keeps rows the view was not handed (see ClassSelectionModel).
  void reordering(const std::function<int(int)>& rowAfter);
  // Class c was named (or its name cleared) in the table.
  void renamed(std::int32_t c);

 private:
  enum class Kind { Legend, Class, Name, Pixels, Percent, Area, Levels, Mean, Reflectance };
  struct Column {
    Kind kind;
    int band = -1;
    QString title;
  };
  static std::vector<Column> columnsOf(const ClassTable& table);
  static double value(const ClassTable& table, const Column& column, std::int32_t c);
  QString text(const Column& column, std::int32_t c) const;
  // Shows `order`; `rowOf` is its inverse (class -> row), or null for class order.
  void swapIn(Order order, std::shared_ptr<const std::vector<std::int32_t>> rowOf);

  std::shared_ptr<const ClassTable> m_table;
  Palette m_palette;
  ClassNames m_names;
  std::vector<Column> m_columns;
  Order m_order;
  // Rows handed to the view so far, and at a time.
  int m_fetched = 0;
  int m_fetchRows = kFetchRows;
  unsigned m_sortGeneration = 0;
  jobs::Job m_sortJob;
};

}  // namespace vandrel
