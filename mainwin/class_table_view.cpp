#include "mainwin/class_table_view.h"

#include <QColor>
#include <algorithm>
#include <numeric>

namespace vandrel {

ClassTableModel::ClassTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void ClassTableModel::setTable(std::shared_ptr<const ClassTable> table,
                               std::vector<TColor> palette, ClassNames names) {
  beginResetModel();
  m_table = std::move(table);
  m_palette = std::move(palette);
  m_names = m_table && names.count() == m_table->count() ? std::move(names)
                                                          : ClassNames(m_table ? m_table->count() : 0);
  m_columns.clear();
  m_order.clear();
  if (m_table) {
    m_columns = {{Kind::Legend, -1, QString()},
                 {Kind::Class, -1, QStringLiteral("Class")},
                 {Kind::Name, -1, QStringLiteral("Name")},
                 {Kind::Pixels, -1, QStringLiteral("Pixels")},
                 {Kind::Percent, -1, QStringLiteral("%")}};
    if (m_table->pixelArea()) m_columns.push_back({Kind::Area, -1, QStringLiteral("Area (ha)")});
    for (int j = 0; j < m_table->bands(); ++j) {
      const QString name = QString::fromStdString(m_table->bandName(j));
      m_columns.push_back({Kind::Levels, j, name + QStringLiteral(" levels")});
      m_columns.push_back({Kind::Mean, j, name + QStringLiteral(" mean")});
      if (m_table->hasReflectance(j))
        m_columns.push_back({Kind::Reflectance, j, name + QStringLiteral(" reflectance")});
    }
    m_order.resize(static_cast<std::size_t>(m_table->count()));
    std::iota(m_order.begin(), m_order.end(), 1);
  }
  endResetModel();
}

int ClassTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

int ClassTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

double ClassTableModel::value(const Column& column, std::int32_t c) const {
  const ClassTable& t = *m_table;
  switch (column.kind) {
    case Kind::Class:
    case Kind::Name:
      return c;
    case Kind::Legend:
    case Kind::Pixels:
      return t.pixels(c);
    case Kind::Percent:
      return t.percent(c);
    case Kind::Area:
      return t.area(c).value_or(0);
    case Kind::Levels:
      // By the lower end, then the upper one.
      return t.levelMin(c, column.band) * 256.0 + t.levelMax(c, column.band);
    case Kind::Mean:
      return t.mean(c, column.band);
    case Kind::Reflectance:
      return t.reflectance(c, column.band);
  }
  return 0;
}

QString ClassTableModel::text(const Column& column, std::int32_t c) const {
  const ClassTable& t = *m_table;
  switch (column.kind) {
    case Kind::Legend:
      return {};
    case Kind::Class:
      return QString::number(c);
    case Kind::Name:
      return QString::fromStdString(m_names.label(c));
    case Kind::Pixels:
      return QString::number(t.pixels(c));
    case Kind::Percent:
      return QString::number(t.percent(c), 'f', 3);
    case Kind::Area:
      return QString::number(t.area(c).value_or(0) / 10000, 'f', 2);
    case Kind::Levels: {
      const int lo = t.levelMin(c, column.band), hi = t.levelMax(c, column.band);
      return lo == hi ? QString::number(lo) : QStringLiteral("%1..%2").arg(lo).arg(hi);
    }
    case Kind::Mean:
      return QString::number(t.mean(c, column.band), 'f', 2);
    case Kind::Reflectance:
      return QString::number(t.reflectance(c, column.band), 'f', 4);
  }
  return {};
}

QVariant ClassTableModel::data(const QModelIndex& index, int role) const {
  if (!m_table || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
    return {};
  const Column& column = m_columns[static_cast<std::size_t>(index.column())];
  const std::int32_t c = classAt(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return text(column, c);
    case Qt::DecorationRole:
      if (column.kind == Kind::Legend && static_cast<std::size_t>(c) < m_palette.size()) {
        const TColor colour = m_palette[static_cast<std::size_t>(c)];
        return QColor(colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF);
      }
      return {};
    case Qt::TextAlignmentRole:
      if (column.kind == Kind::Name) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    default:
      return {};
  }
}

QVariant ClassTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= columnCount())
    return {};
  return m_columns[static_cast<std::size_t>(section)].title;
}

Qt::ItemFlags ClassTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (m_table && index.isValid() && index.column() < columnCount() &&
      m_columns[static_cast<std::size_t>(index.column())].kind == Kind::Name)
    f |= Qt::ItemIsEditable;
  return f;
}

bool ClassTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || index.row() >= rowCount())
    return false;
  const std::int32_t c = classAt(index.row());
  m_names.rename(c, value.toString().toStdString());
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  emit renamed(c);
  return true;
}

void ClassTableModel::sort(int column, Qt::SortOrder order) {
  if (!m_table || column < 0 || column >= columnCount()) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  std::vector<std::int32_t> classesBefore;
  classesBefore.reserve(static_cast<std::size_t>(before.size()));
  for (const QModelIndex& i : before) classesBefore.push_back(classAt(i.row()));

  // Keys once per class, then a sort of the class numbers by them.
  const Column& by = m_columns[static_cast<std::size_t>(column)];
  std::vector<double> keys(m_order.size() + 1);
  for (std::int32_t c = 1; c <= m_table->count(); ++c)
    keys[static_cast<std::size_t>(c)] = value(by, c);
  const bool ascending = order == Qt::AscendingOrder;
  if (by.kind == Kind::Name) {
    // Named classes by their names, then the others in class order; only the few names a
    // user gave are compared as text.
    std::sort(m_order.begin(), m_order.end(), [&](std::int32_t a, std::int32_t b) {
      const bool na = m_names.named(a), nb = m_names.named(b);
      if (na != nb) return ascending ? na : nb;
      if (na) {
        const int cmp = QString::fromStdString(m_names.label(a))
                            .localeAwareCompare(QString::fromStdString(m_names.label(b)));
        if (cmp != 0) return ascending ? cmp < 0 : cmp > 0;
      }
      return ascending ? a < b : a > b;
    });
  } else {
    std::sort(m_order.begin(), m_order.end(), [&](std::int32_t a, std::int32_t b) {
      const double ka = keys[static_cast<std::size_t>(a)], kb = keys[static_cast<std::size_t>(b)];
      if (ka != kb) return ascending ? ka < kb : ka > kb;
      return a < b;
    });
  }

  std::vector<int> rowOf(m_order.size() + 1);
  for (std::size_t row = 0; row < m_order.size(); ++row)
    rowOf[static_cast<std::size_t>(m_order[row])] = static_cast<int>(row);
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype i = 0; i < before.size(); ++i)
    after.push_back(
        index(rowOf[static_cast<std::size_t>(classesBefore[static_cast<std::size_t>(i)])],
              before[i].column()));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace vandrel
