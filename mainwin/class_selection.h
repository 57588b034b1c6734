#pragma once
// The class table's selection. The view is handed the table's rows in batches (see
// ClassTableModel), and a sort can move a selected class to a row it has not been handed: the
// view cannot select that row, so this selection keeps it ("kept rows") until a batch hands it
// out or a later sort brings it back among the rows handed out, and then selects it in the
// view. Whatever reads the selection reads rowRanges(): the view's rows and the kept ones,
// the same classes before and after a sort.
#include <QItemSelectionModel>
#include <functional>
#include <utility>
#include <vector>

namespace vandrel {

class ClassTableModel;

class ClassSelectionModel final : public QItemSelectionModel {
  Q_OBJECT
 public:
  // `model` must outlive this.
  explicit ClassSelectionModel(ClassTableModel* model, QObject* parent = nullptr);

  using QItemSelectionModel::select;
  // A command with Clear (a plain click, a key that moves the current row, ...) drops the
  // kept rows too; others (a Ctrl-click, a Shift-click) leave them.
  void select(const QItemSelection& selection, SelectionFlags command) override;
  void clear() override;
  // A new table (the model reset): no kept rows.
  void reset() override;
  // QItemSelectionModel's returns early when no row of the view is selected, and would leave
  // the kept rows: this one drops them as well.
  void clearSelection();

  // The selected rows, handed out or not, first and last of each range, from the top.
  std::vector<std::pair<int, int>> rowRanges() const;
  // Row `row` alone is selected, whether the view has been handed it or not.
  void selectOnly(int row);
  // The selected rows past those handed out, from the top.
  const std::vector<int>& keptRows() const { return m_kept; }

 signals:
  // The selected classes changed; not sent when the same classes only change rows (a sort,
  // kept rows handed out).
  void classesChanged();

 private:
  void reordering(const std::function<int(int)>& rowAfter);
  void reordered();
  void rowsHandedOut(int first, int last);
  // Selects `rows` (from the top) in the view as one step of its own, so that a Shift-click
  // after it extends the user's last range and not these rows.
  void addToView(const std::vector<int>& rows);
  // The view's selected rows, from the top.
  std::vector<int> viewRows() const;

  ClassTableModel* m_model;
  // Selected rows past those handed out, from the top.
  std::vector<int> m_kept;
  // While a sort's order is swapped in: the selected rows among those handed out, in the
  // new order, from the top.
  std::vector<int> m_afterSort;
  bool m_sorting = false;
  // Set while this object moves the same classes between the view and m_kept.
  bool m_moving = false;
  // Set when QItemSelectionModel sent selectionChanged (and so classesChanged).
  bool m_signalled = false;
};

}  // namespace vandrel
