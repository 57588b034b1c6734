#pragma once
// The class table on the "Results" page: one row per class with its legend colour, name
// (editable), pixels, share, area (when the grid is georeferenced) and per band its level
// range and mean. A model
// of its own rather than an item per class: a full scene has hundreds of thousands of classes,
// and the model sorts by permuting class numbers, never by moving items.
#include <QAbstractTableModel>
#include <QVector>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/color.h"
#include "products/class_edits.h"
#include "products/class_table.h"

namespace vandrel {

class ClassTableModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ClassTableModel(QObject* parent = nullptr);

  // Shows `table` (nullptr: no rows) in class order, each class with its colour of `palette`
  // (one per class 0 ... count) as its legend and its label in `names` (default labels when
  // `names` is of another count).
  void setTable(std::shared_ptr<const ClassTable> table, std::vector<TColor> palette,
                ClassNames names = ClassNames());
  const std::shared_ptr<const ClassTable>& table() const { return m_table; }
  // The names as shown, with the user's edits.
  const ClassNames& names() const { return m_names; }
  // The class shown in `row`.
  std::int32_t classAt(int row) const { return m_order[static_cast<std::size_t>(row)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  // The name column is editable: an edit names the class (cleanClassName), an empty one gives
  // it back its default label.
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  // Orders the rows by the column's values, equal values in class order; the legend column
  // sorts as the pixel counts, the names with the named classes first, by name. Selections
  // follow their classes.
  void sort(int column, Qt::SortOrder order) override;

 signals:
  // Class c was named (or its name cleared) in the table.
  void renamed(std::int32_t c);

 private:
  enum class Kind { Legend, Class, Name, Pixels, Percent, Area, Levels, Mean, Reflectance };
  struct Column {
    Kind kind;
    int band = -1;
    QString title;
  };
  double value(const Column& column, std::int32_t c) const;
  QString text(const Column& column, std::int32_t c) const;

  std::shared_ptr<const ClassTable> m_table;
  std::vector<TColor> m_palette;
  ClassNames m_names;
  std::vector<Column> m_columns;
  std::vector<std::int32_t> m_order;  // row -> class
};

}  // namespace vandrel
