#include "mainwin/class_selection.h"

#include <algorithm>
#include <iterator>

#include "mainwin/class_table_view.h"

namespace vandrel {

ClassSelectionModel::ClassSelectionModel(ClassTableModel* model, QObject* parent)
    : QItemSelectionModel(model, parent), m_model(model) {
  connect(this, &QItemSelectionModel::selectionChanged, this, [this] {
    m_signalled = true;
    if (!m_moving) emit classesChanged();
  });
  connect(model, &ClassTableModel::reordering, this,
          [this](const std::function<int(int)>& rowAfter) { reordering(rowAfter); });
  // Connected after QItemSelectionModel's own handling of the layout change, so that this
  // sees the selection it made of the rows that stayed among those handed out.
  connect(model, &QAbstractItemModel::layoutChanged, this, [this] { reordered(); });
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid()) rowsHandedOut(first, last);
          });
}

void ClassSelectionModel::select(const QItemSelection& selection, SelectionFlags command) {
  const bool dropped = (command & Clear) && !m_kept.empty();
  if (dropped) m_kept.clear();
  m_signalled = false;
  QItemSelectionModel::select(selection, command);
  // The view's rows may not have changed while the kept ones went.
  if (dropped && !m_signalled) emit classesChanged();
}

void ClassSelectionModel::clear() {
  const bool dropped = !m_kept.empty();
  m_kept.clear();
  m_signalled = false;
  QItemSelectionModel::clear();
  if (dropped && !m_signalled) emit classesChanged();
}

void ClassSelectionModel::reset() {
  m_kept.clear();
  m_afterSort.clear();
  m_sorting = false;
  QItemSelectionModel::reset();
}

void ClassSelectionModel::clearSelection() { select(QItemSelection(), Clear); }

std::vector<std::pair<int, int>> ClassSelectionModel::rowRanges() const {
  std::vector<std::pair<int, int>> rows;
  for (const QItemSelectionRange& range : selection())
    if (range.isValid()) rows.emplace_back(range.top(), range.bottom());
  for (std::size_t i = 0; i < m_kept.size();) {
    std::size_t j = i + 1;
    while (j < m_kept.size() && m_kept[j] == m_kept[j - 1] + 1) ++j;
    rows.emplace_back(m_kept[i], m_kept[j - 1]);
    i = j;
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

void ClassSelectionModel::selectOnly(int row) {
  if (row < 0 || !m_model->table() || row >= m_model->table()->count()) return;
  if (row < m_model->rowCount()) {
    select(m_model->index(row, 0), ClearAndSelect | Rows);
    return;
  }
  m_kept.assign(1, row);
  m_signalled = false;
  QItemSelectionModel::select(QItemSelection(), Clear);
  if (!m_signalled) emit classesChanged();
}

std::vector<int> ClassSelectionModel::viewRows() const {
  std::vector<int> rows;
  for (const QItemSelectionRange& range : selection())
    if (range.isValid())
      for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

void ClassSelectionModel::reordering(const std::function<int(int)>& rowAfter) {
  // Where every selected class goes: among the rows handed out the view's selection follows
  // it (QItemSelectionModel keeps a persistent index per selected row), past them it is kept
  // here. Work per selected row, never per class.
  const int handedOut = m_model->rowCount();
  std::vector<int> kept;
  m_afterSort.clear();
  const auto place = [&](int row) {
    const int to = rowAfter(row);
    (to < handedOut ? m_afterSort : kept).push_back(to);
  };
  for (const int row : viewRows()) place(row);
  for (const int row : m_kept) place(row);
  std::sort(m_afterSort.begin(), m_afterSort.end());
  std::sort(kept.begin(), kept.end());
  m_kept = std::move(kept);
  m_sorting = true;
}

void ClassSelectionModel::reordered() {
  if (!m_sorting) return;
  m_sorting = false;
  const std::vector<int> wanted = std::move(m_afterSort);
  m_afterSort.clear();
  const std::vector<int> shown = viewRows();
  if (shown == wanted) return;
  // Kept rows a sort brought back among those handed out are added. QItemSelectionModel
  // takes every row handed out as still selected when all of them were (whichever classes
  // they now hold): the view's selection is then made anew.
  m_moving = true;
  if (std::includes(wanted.begin(), wanted.end(), shown.begin(), shown.end())) {
    std::vector<int> added;
    std::set_difference(wanted.begin(), wanted.end(), shown.begin(), shown.end(),
                        std::back_inserter(added));
    addToView(added);
  } else {
    QItemSelectionModel::select(QItemSelection(), Clear);
    addToView(wanted);
  }
  m_moving = false;
}

void ClassSelectionModel::rowsHandedOut(int first, int last) {
  const auto from = std::lower_bound(m_kept.begin(), m_kept.end(), first);
  const auto to = std::upper_bound(from, m_kept.end(), last);
  if (from == to) return;
  const std::vector<int> rows(from, to);
  m_kept.erase(from, to);
  m_moving = true;
  addToView(rows);
  m_moving = false;
}

void ClassSelectionModel::addToView(const std::vector<int>& rows) {
  if (rows.empty()) return;
  const int right = m_model->columnCount() - 1;
  QItemSelection selection;
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t j = i + 1;
    while (j < rows.size() && rows[j] == rows[j - 1] + 1) ++j;
    selection.select(m_model->index(rows[i], 0), m_model->index(rows[j - 1], right));
    i = j;
  }
  QItemSelectionModel::select(selection, Select);
  // Committed at once: the view's interactive range (what a Shift-click replaces) stays empty.
  QItemSelectionModel::select(QItemSelection(), Select);
}

}  // namespace vandrel
