/*
 * Serves the class table's rows to the view from a shared ClassTable. Each row maps to a class
 * through the order array, or to row + 1 when there is none, and each column's kind decides both
 * the text data() shows and the key a sort uses. setTable() resets everything and hands out the
 * first batch, and fetchMore() adds batches until every class is handed out. sort() runs
 * sortedOrder() and builds the inverse map on a job, then queues swapIn() onto the interface
 * thread, where a generation counter drops results that setTable() or a newer sort has made stale.
 */
#include "mainwin/class_table_view.h"

#include <QColor>
#include <QMetaObject>
#include <algorithm>

#include "platform/ui_probe.h"
#include "products/class_order.h"
#include "products/products.h"

namespace vandrel {

namespace {

// Classes between two calls of a sort's check while its keys are read.
constexpr std::int32_t kCheckEvery = 1 << 16;

}  // namespace

// Each text begins with a space so it can be appended straight to a band name; None leaves the
// switch and gets the plain wording.
QString reflectanceWords(BandMeta::Reflectance kind) {
  switch (kind) {
    case BandMeta::Reflectance::TopOfAtmosphere:
      return QStringLiteral(" TOA reflectance");
    case BandMeta::Reflectance::Surface:
      return QStringLiteral(" surface reflectance");
    case BandMeta::Reflectance::None:
      break;
  }
  return QStringLiteral(" reflectance");
}

ClassTableModel::ClassTableModel(QObject* parent) : QAbstractTableModel(parent) {}

ClassTableModel::~ClassTableModel() {
  // Cancelling first means the wait lasts only until the sort's next check, not the whole sort.
  m_sortJob.cancel();
  m_sortJob.wait();
}

// A column's number is its position here: five fixed columns, Area only with a pixel area, then
// per band Levels, Mean and maybe Reflectance. For example, two bands, an area and reflectance on
// band 0 only make 5 + 1 + 3 + 2 = 11 columns.
std::vector<ClassTableModel::Column> ClassTableModel::columnsOf(const ClassTable& table) {
  std::vector<Column> columns = {{Kind::Legend, -1, QString()},
                                 {Kind::Class, -1, QStringLiteral("Class")},
                                 {Kind::Name, -1, QStringLiteral("Name")},
                                 {Kind::Pixels, -1, QStringLiteral("Pixels")},
                                 {Kind::Percent, -1, QStringLiteral("%")}};
  if (table.pixelArea()) columns.push_back({Kind::Area, -1, QStringLiteral("Area (ha)")});
  for (int j = 0; j < table.bands(); ++j) {
    const QString name = QString::fromStdString(table.bandName(j));
    columns.push_back({Kind::Levels, j, name + QStringLiteral(" levels")});
    columns.push_back({Kind::Mean, j, name + QStringLiteral(" mean")});
    if (table.hasReflectance(j))
      columns.push_back(
          {Kind::Reflectance, j, name + reflectanceWords(table.reflectanceKind(j))});
  }
  return columns;
}

void ClassTableModel::setTable(std::shared_ptr<const ClassTable> table, Order order,
                               ClassNames names) {
  // A sort of the previous table is not shown; it stops at its next check.
  ++m_sortGeneration;
  // No wait here, unlike sort(): the generation bumped above already keeps the old sort's result
  // from being swapped in.
  m_sortJob.cancel();
  beginResetModel();
  m_table = std::move(table);
  m_palette.reset();
  m_columns = m_table ? columnsOf(*m_table) : std::vector<Column>{};
  m_order = m_table ? std::move(order) : nullptr;
  // Names of another count are replaced by default ones: a table of 500 classes given 400 names
  // gets ClassNames(500).
  m_names = m_table && names.count() == m_table->count()
                ? std::move(names)
                : ClassNames(m_table ? m_table->count() : 0);
  // Only the first batch is handed out: 1,000,000 classes with batches of 262,144 start at 262,144
  // rows.
  m_fetched = m_table ? std::min<int>(m_table->count(), m_fetchRows) : 0;
  endResetModel();
}

void ClassTableModel::setLegend(Palette palette) {
  m_palette = std::move(palette);
  // The legend is column 0, so only that column's decoration is refreshed; the guard keeps an
  // empty table from giving a reversed range.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

int ClassTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : m_fetched;
}

bool ClassTableModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && m_table && m_fetched < m_table->count();
}

void ClassTableModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  // The last batch may be short: 600,000 classes in batches of 262,144 give 262,144, 524,288, then
  // 75,712 more rows.
  const int more = std::min<int>(m_table->count() - m_fetched, m_fetchRows);
  beginInsertRows({}, m_fetched, m_fetched + more - 1);
  m_fetched += more;
  endInsertRows();
}

int ClassTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

// The sort key of class c. The class and name columns key by class number (names are sorted
// separately in sortedOrder), and a missing area counts as 0.
double ClassTableModel::value(const ClassTable& t, const Column& column, std::int32_t c) {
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
      // The stored area is divided by 10000 to match the "Area (ha)" header: 25000 shows as 2.50.
      return QString::number(t.area(c).value_or(0) / 10000, 'f', 2);
    case Kind::Levels: {
      const int lo = t.levelMin(c, column.band), hi = t.levelMax(c, column.band);
      // One level when both ends agree, else a range such as 12..40.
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
    case Qt::DecorationRole: {
      if (column.kind != Kind::Legend) return {};
      // The legend shows each class as the class map shows it.
      TColor colour = classColor(c);
      if (m_palette) {
        const auto k = static_cast<std::size_t>(c);
        // The palette is indexed by class number; a class past its end is drawn black.
        colour = k < m_palette->size() ? (*m_palette)[k] : clBlack;
      }
      // TColor keeps red in the low byte, then green, then blue: 0x0000FF gives pure red.
      return QColor(colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF);
    }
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
  // flags() turns down every column but the name, so only names are ever written.
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable) || index.row() >= rowCount())
    return false;
  const std::int32_t c = classAt(index.row());
  m_names.rename(c, value.toString().toStdString());
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  emit renamed(c);
  return true;
}

ClassTableModel::Order ClassTableModel::sortedOrder(const ClassTable& table, int column,
                                                    Qt::SortOrder order,
                                                    const std::function<void()>& check,
                                                    const ClassNames& names) {
  // Columns are rebuilt from the table itself, so a worker never reads the model's own state and a
  // column number means the same column as in the model.
  const std::vector<Column> columns = columnsOf(table);
  // A column out of range gives null, the class order.
  if (column < 0 || column >= static_cast<int>(columns.size())) return nullptr;
  const Column& by = columns[static_cast<std::size_t>(column)];
  const bool ascending = order == Qt::AscendingOrder;
  const std::int32_t n = table.count();
  if (by.kind == Kind::Class) {
    if (ascending) return nullptr;
    auto reversed = std::make_shared<std::vector<std::int32_t>>(static_cast<std::size_t>(n));
    // Descending class order: with n = 4 the rows show 4, 3, 2, 1.
    for (std::int32_t r = 0; r < n; ++r) (*reversed)[static_cast<std::size_t>(r)] = n - r;
    return reversed;
  }
  if (by.kind == Kind::Name) {
    // The few named classes by name, then the rest in class order; descending, the reverse.
    std::vector<std::pair<QString, std::int32_t>> named;
    for (std::int32_t c = 1; c <= n; ++c) {
      if (check && c % kCheckEvery == 0) check();
      // Names of another count are treated as naming nothing, so every class then follows in class
      // order.
      if (names.count() == n && names.named(c))
        named.emplace_back(QString::fromStdString(names.label(c)), c);
    }
    // stable_sort keeps classes with equal names in class order; names compare by the user's
    // locale.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
      return a.first.localeAwareCompare(b.first) < 0;
    });
    auto rows = std::make_shared<std::vector<std::int32_t>>();
    rows->reserve(static_cast<std::size_t>(n));
    for (const auto& entry : named) rows->push_back(entry.second);
    for (std::int32_t c = 1; c <= n; ++c)
      if (names.count() != n || !names.named(c)) rows->push_back(c);
    // Reversing the whole list puts the unnamed classes first, highest class first, then the named
    // ones by name from the end.
    if (!ascending) std::reverse(rows->begin(), rows->end());
    return rows;
  }
  // Keys are indexed by class number 1..n; slot 0 stays unused.
  std::vector<double> keys(static_cast<std::size_t>(n) + 1);
  for (std::int32_t c = 1; c <= n; ++c) {
    if (check && c % kCheckEvery == 0) check();
    keys[static_cast<std::size_t>(c)] = value(table, by, c);
  }
  return std::make_shared<const std::vector<std::int32_t>>(classOrder(keys, !ascending, check));
}

void ClassTableModel::sort(int column, Qt::SortOrder order) {
  if (!m_table || column < 0 || column >= columnCount()) return;
  // A sort still running is replaced: it stops at its next check, within milliseconds.
  m_sortJob.cancel();
  // Waiting keeps one sort job at a time, so the job below can start.
  m_sortJob.wait();
  const unsigned generation = ++m_sortGeneration;
  // The worker holds its own reference to the table, so setTable() can replace m_table while the
  // sort runs.
  auto table = m_table;
  // The names are copied into a const snapshot, so renames made meanwhile do not touch what the
  // worker reads.
  auto names = std::make_shared<const ClassNames>(m_names);
  struct Result {
    Order order;
    std::shared_ptr<std::vector<std::int32_t>> rowOf;
  };
  auto result = std::make_shared<Result>();
  m_sortJob.start(
      [table, names, column, order, result](const jobs::CancelToken& token, jobs::Progress&) {
        const auto check = [&token] { token.check(); };
        result->order = sortedOrder(*table, column, order, check, *names);
        // A null order (class order) leaves rowOf null too; swapIn() then maps class c to row c -
        // 1.
        if (!result->order) return;
        const std::vector<std::int32_t>& rows = *result->order;
        // rowOf inverts the order, indexed by class: the order [3, 1, 2] gives rowOf[3] = 0,
        // rowOf[1] = 1, rowOf[2] = 2.
        result->rowOf = std::make_shared<std::vector<std::int32_t>>(rows.size() + 1);
        for (std::size_t r = 0; r < rows.size(); ++r) {
          if (r % kCheckEvery == 0) token.check();
          (*result->rowOf)[static_cast<std::size_t>(rows[r])] = static_cast<std::int32_t>(r);
        }
      },
      [this, result, generation](jobs::JobState end) {
        // Cancelled or failed sorts are never shown.
        if (end != jobs::JobState::Done) return;
        // Back on the interface thread; the destructor waits for the job, and Qt drops the
        // call if this object is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, result, generation] {
              // A sort started before a later sort() or setTable() is dropped here.
              if (generation != m_sortGeneration) return;
              swapIn(std::move(result->order), std::move(result->rowOf));
            },
            Qt::QueuedConnection);
      });
}

void ClassTableModel::swapIn(Order order, std::shared_ptr<const std::vector<std::int32_t>> rowOf) {
  // rowAfter reads the old order through classAt(), so it is only valid until m_order is replaced
  // below.
  const auto rowAfter = [&](int row) {
    const std::int32_t c = classAt(row);
    return rowOf ? (*rowOf)[static_cast<std::size_t>(c)] : c - 1;
  };
  emit reordering(rowAfter);
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Persistent indexes (the selection's, the current row) follow their classes; those whose
  // class moves past the rows handed out are dropped: handing the view every row up to them
  // would make it keep a record per row. The selection keeps one per selected row, not one
  // per class.
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& i : before) {
    const int row = rowAfter(i.row());
    // With 262,144 rows handed out, an index whose class moves to row 500,000 becomes invalid.
    after.push_back(row < m_fetched ? index(row, i.column()) : QModelIndex());
  }
  // The order changes only after every index has been mapped through rowAfter, which reads the old
  // one.
  m_order = std::move(order);
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  platform::noteUiMark(QStringLiteral("class-table-sorted"));
  emit sorted();
}

}  // namespace vandrel
