#include "ExportTables.h"

#include "data/MapItemId.h"
#include "data/SqlDialect.h"
#include "db/Connection.h"
#include "exchange/Headings.h"
#include "platform/Twips.h"

#include <QHash>
#include <QLocale>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <vector>

namespace exchange {
namespace {

struct Item
{
    QString ctlName;
    QString name;
    QVariant left, top, width, height; // as the export writes them (geometry())
    int index = -1; // -1: the CtlName carries no well-formed index
};

// A geometry value as stored: a number when it reads as one, else the
// stored text, so nothing odd in a file is hidden.
QVariant geometry(const QVariant &stored)
{
    if (stored.isNull())
        return {};
    bool ok = false;
    const double value = stored.toDouble(&ok);
    return ok ? QVariant(value) : QVariant(stored.toString());
}

QVariant pixels(const QVariant &twips)
{
    if (twips.typeId() != QMetaType::Double)
        return {};
    return QVariant(double(platform::twipsToPixels(twips.toDouble())));
}

// The item columns of a category sheet: CtlName, left, top, and both in
// pixels.
void appendItemCells(QVariantList &row, const Item *item)
{
    if (!item) {
        for (int i = 0; i < 5; ++i)
            row << QVariant();
        return;
    }
    row << item->ctlName << item->left << item->top << pixels(item->left) << pixels(item->top);
}

bool fail(const QSqlQuery &q, QSqlError *error)
{
    *error = q.lastError();
    return false;
}

Item itemOf(const QSqlQuery &q)
{
    return Item{q.value(0).toString(), q.value(1).toString(), geometry(q.value(2)), geometry(q.value(3)),
                geometry(q.value(4)), geometry(q.value(5))};
}

// Index order: well-formed indexes first, by number, then the rest by
// CtlName.
bool beforeByIndex(const Item &a, const Item &b)
{
    if ((a.index < 0) != (b.index < 0))
        return a.index >= 0;
    return a.index != b.index ? a.index < b.index : a.ctlName < b.ctlName;
}

// The items of one category in index order, those of each name chained in
// that order: the k-th record of a name takes the k-th item of it.
class CategoryItems
{
public:
    void add(Item item) { m_items.push_back(std::move(item)); }

    void chain()
    {
        m_order.resize(m_items.size());
        for (size_t i = 0; i < m_items.size(); ++i)
            m_order[i] = int(i);
        std::sort(m_order.begin(), m_order.end(),
                  [this](int a, int b) { return beforeByIndex(m_items[size_t(a)], m_items[size_t(b)]); });
        m_next.assign(m_items.size(), -1);
        m_taken.assign(m_items.size(), false);
        for (auto i = m_order.rbegin(); i != m_order.rend(); ++i) {
            int &head = m_head[m_items[size_t(*i)].name];
            m_next[size_t(*i)] = head - 1;
            head = *i + 1; // 0: none (a new entry)
        }
    }

    // The next item of the name no record has taken yet, or nullptr.
    const Item *take(const QString &name)
    {
        const auto head = m_head.find(name);
        if (head == m_head.end() || *head == 0)
            return nullptr;
        const int i = *head - 1;
        *head = m_next[size_t(i)] + 1;
        m_taken[size_t(i)] = true;
        return &m_items[size_t(i)];
    }

    // The items no record took, in index order; false when `f` stopped.
    template<class F>
    bool forEachLeft(F &&f) const
    {
        for (const int i : m_order) {
            if (!m_taken[size_t(i)] && !f(m_items[size_t(i)]))
                return false;
        }
        return true;
    }

private:
    std::vector<Item> m_items;
    std::vector<int> m_order;
    std::vector<int> m_next;
    std::vector<bool> m_taken;
    QHash<QString, int> m_head; // the name's first item not taken, + 1
};

QString itemColumns(const data::SqlDialect &d)
{
    return QStringLiteral("CtlName, ItemName, %1, %2, %3, %4")
        .arg(d.quoted(QStringLiteral("Left")), d.quoted(QStringLiteral("Top")), d.quoted(QStringLiteral("Width")),
             d.quoted(QStringLiteral("Height")));
}

// Which category a row of tblMap is (data::splitCtlName: the first key
// of the catalogue that its CtlName holds) is found through the index on
// CtlName: nearly every row starts with its category's key. The others
// are read in one pass first: those outside every key's range (found by
// the index too), and those in a key's range that are long enough to hold
// an earlier key as well.

// The CtlName column compared as the file compares it, byte by byte; the
// server would follow the database's language settings.
QString ctlNameColumn(const data::SqlDialect &d)
{
    return d.isServer() ? QStringLiteral("CtlName COLLATE \"C\"") : QStringLiteral("CtlName");
}

// The first text after every text that starts with `key`.
QString pastPrefix(const QString &key)
{
    return key.chopped(1) + QChar(key.back().unicode() + 1);
}

// The rows whose CtlName starts with the category's key.
QString startsWithKey(const data::SqlDialect &d, const data::Category &c, QVariantList *binds)
{
    *binds << c.key << pastPrefix(c.key);
    return QStringLiteral("(%1 >= ? AND %1 < ?)").arg(ctlNameColumn(d));
}

// How long a CtlName of the category must be to hold an earlier category's
// key too; 0 for the first category.
qsizetype holdsEarlierKeyFrom(const data::Category &c)
{
    qsizetype shortest = 0;
    for (const data::Category &earlier : data::categories()) {
        if (&earlier == &c)
            break;
        shortest = shortest == 0 ? earlier.key.size() : qMin(shortest, earlier.key.size());
    }
    return shortest == 0 ? 0 : c.key.size() + shortest;
}

// The rows the category's range does not give right: outside every key's
// range, or long enough to hold an earlier key.
QString othersTest(const data::SqlDialect &d, QVariantList *binds)
{
    const QString column = ctlNameColumn(d);
    QStringList keys;
    for (const data::Category &c : data::categories())
        keys << c.key;
    std::sort(keys.begin(), keys.end());
    QStringList tests{QStringLiteral("%1 < ?").arg(column)};
    *binds << keys.front();
    for (qsizetype i = 1; i < keys.size(); ++i) {
        tests << QStringLiteral("(%1 >= ? AND %1 < ?)").arg(column);
        *binds << pastPrefix(keys[i - 1]) << keys[i];
    }
    tests << QStringLiteral("%1 >= ?").arg(column);
    *binds << pastPrefix(keys.back());
    const QString length = d.isServer() ? QStringLiteral("char_length") : QStringLiteral("length");
    for (const data::Category &c : data::categories()) {
        if (const qsizetype from = holdsEarlierKeyFrom(c)) {
            tests << QStringLiteral("(%1 AND %2(CtlName) >= %3)").arg(startsWithKey(d, c, binds), length).arg(from);
        }
    }
    return tests.join(QStringLiteral(" OR "));
}

// The category of a row its key's range gave, when that is another one
// (the CtlName holds an earlier key as well).
bool belongsElsewhere(const data::Category &c, const QString &ctlName)
{
    const qsizetype from = holdsEarlierKeyFrom(c);
    if (from == 0 || ctlName.size() < from)
        return false;
    const auto parts = data::splitCtlName(ctlName);
    return parts && parts->category != &c;
}

bool execBound(QSqlQuery &q, const QString &sql, const QVariantList &binds)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : binds)
        q.addBindValue(v);
    return q.exec();
}

class Reader
{
public:
    Reader(const QSqlDatabase &db, RowSink &sink, QSqlError *error)
        : m_db(db), m_d(db::dialectOf(db)), m_sink(sink), m_error(error), m_allItems(sink.wantsAllItems())
    {
    }

    ReadResult run()
    {
        if (!readOthers())
            return ReadResult::Failed;
        const auto &cats = data::categories();
        for (size_t i = 0; i < cats.size(); ++i) {
            if (const ReadResult r = readCategory(cats[i], int(i) + 1); r != ReadResult::Done)
                return r;
        }
        // By CtlName: none of them has a category's index.
        std::sort(m_uncategorised.begin(), m_uncategorised.end(), beforeByIndex);
        for (const Item &item : m_uncategorised) {
            if (m_allItems && !m_sink.row(0, allItemsRow(nullptr, item)))
                return ReadResult::Stopped;
        }
        return ReadResult::Done;
    }

private:
    // One scan for the rows whose category the CtlName's start does not give.
    bool readOthers()
    {
        QVariantList binds;
        QSqlQuery q(m_db);
        if (!execBound(q, QStringLiteral("SELECT %1 FROM tblMap WHERE %2").arg(itemColumns(m_d), othersTest(m_d, &binds)),
                       binds))
            return fail(q, m_error);
        while (q.next()) {
            Item item = itemOf(q);
            const auto parts = data::splitCtlName(item.ctlName);
            if (!parts) {
                m_uncategorised.push_back(std::move(item));
            } else if (!item.ctlName.startsWith(parts->category->key)) {
                item.index = data::parseIndex(parts->remainder).value_or(-1);
                m_others[parts->category].push_back(std::move(item));
            }
            // else: its key's range gives it
        }
        return !q.lastError().isValid() || fail(q, m_error);
    }

    bool readItems(const data::Category &c, CategoryItems *items)
    {
        QVariantList binds;
        QSqlQuery q(m_db);
        if (!execBound(q, QStringLiteral("SELECT %1 FROM tblMap WHERE %2").arg(itemColumns(m_d), startsWithKey(m_d, c, &binds)),
                       binds))
            return fail(q, m_error);
        while (q.next()) {
            Item item = itemOf(q);
            if (belongsElsewhere(c, item.ctlName))
                continue; // read with the others
            // What is left once every copy of the key is gone, as
            // data::splitCtlName leaves it.
            QString rest = item.ctlName.mid(c.key.size());
            if (rest.contains(c.key))
                rest.remove(c.key);
            item.index = data::parseIndex(rest).value_or(-1);
            items->add(std::move(item));
        }
        if (q.lastError().isValid())
            return fail(q, m_error);
        for (Item &item : m_others[&c])
            items->add(std::move(item));
        m_others.remove(&c);
        items->chain();
        return true;
    }

    // The category's sheet, and its items in the all-items sheet in the
    // order they come in it.
    ReadResult readCategory(const data::Category &c, int sheet)
    {
        CategoryItems items;
        if (!readItems(c, &items))
            return ReadResult::Failed;
        QStringList columns;
        for (const QString &column : c.columns)
            columns << m_d.quoted(column);
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                        .arg(columns.join(QStringLiteral(", ")), m_d.quoted(c.caption), m_d.quoted(heading::recordNumber)))) {
            fail(q, m_error);
            return ReadResult::Failed;
        }
        const int nameAt = int(c.columns.indexOf(c.nameColumn));
        const int count = int(c.columns.size());
        QVariantList row;
        row.reserve(count + 6);
        const auto hand = [&](const Item *item) {
            appendItemCells(row, item);
            return m_sink.row(sheet, row) && (!item || !m_allItems || m_sink.row(0, allItemsRow(&c, *item)));
        };
        while (q.next()) {
            row.resize(0);
            row << c.caption;
            for (int i = 0; i < count; ++i) {
                QVariant v = q.value(i);
                row << (v.isNull() ? QVariant() : std::move(v));
            }
            if (!hand(items.take(row.at(nameAt + 1).toString())))
                return ReadResult::Stopped;
        }
        if (q.lastError().isValid()) {
            fail(q, m_error);
            return ReadResult::Failed;
        }
        const bool all = items.forEachLeft([&](const Item &item) {
            row.resize(0);
            row << c.caption;
            for (int k = 0; k < count; ++k)
                row << (k == nameAt ? QVariant(item.name) : QVariant());
            return hand(&item);
        });
        return all ? ReadResult::Done : ReadResult::Stopped;
    }

    static QVariantList allItemsRow(const data::Category *c, const Item &item)
    {
        return {c ? QVariant(c->caption) : QVariant(), item.ctlName, item.name, item.left, item.top, item.width,
                item.height, pixels(item.left), pixels(item.top)};
    }

    QSqlDatabase m_db;
    const data::SqlDialect &m_d;
    RowSink &m_sink;
    QSqlError *m_error;
    const bool m_allItems;
    QHash<const data::Category *, std::vector<Item>> m_others;
    std::vector<Item> m_uncategorised;
};

QStringList categoryHeader(const data::Category &c)
{
    return QStringList{heading::category} + c.columns +
           QStringList{heading::ctlName, heading::leftTwips, heading::topTwips, heading::leftPixels,
                       heading::topPixels};
}

} // namespace

QList<Sheet> exportSheets()
{
    QList<Sheet> sheets{{heading::allItemsSheet,
                         nullptr,
                         {heading::category, heading::ctlName, heading::name, heading::leftTwips, heading::topTwips,
                          heading::widthTwips, heading::heightTwips, heading::leftPixels, heading::topPixels},
                         {}}};
    for (const data::Category &c : data::categories())
        sheets << Sheet{c.caption, &c, categoryHeader(c), {}};
    return sheets;
}

ReadResult readExportTables(QSqlDatabase db, RowSink &sink, QSqlError *error)
{
    // A snapshot of all eleven tables, in a read transaction of its own (the
    // commands read outside any). On the file a connection already inside a
    // transaction refuses the begin, and that transaction gives the same.
    const QString begin = db::dialectOf(db).beginSnapshotStatement();
    const bool own = begin.isEmpty() ? db.transaction() : QSqlQuery(db).exec(begin);
    const ReadResult result = Reader(db, sink, error).run();
    if (own)
        db.rollback();
    return result;
}

bool readExportTables(QSqlDatabase db, QList<Sheet> *sheets, QSqlError *error)
{
    struct Holder final : RowSink
    {
        QList<Sheet> sheets = exportSheets();
        bool wantsAllItems() const override { return true; }
        bool row(int sheet, const QVariantList &cells) override
        {
            sheets[sheet].rows << cells;
            return true;
        }
    } holder;
    if (readExportTables(db, holder, error) != ReadResult::Done)
        return false;
    *sheets = std::move(holder.sheets);
    return true;
}

qint64 exportRowsAtMost(QSqlDatabase db)
{
    const data::SqlDialect &d = db::dialectOf(db);
    QStringList counts{QStringLiteral("(SELECT count(*) FROM tblMap)")};
    for (const data::Category &c : data::categories())
        counts << QStringLiteral("(SELECT count(*) FROM %1)").arg(d.quoted(c.caption));
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT ") + counts.join(QStringLiteral(" + "))) && q.next() ? q.value(0).toLongLong()
                                                                                           : 0;
}

QString cellText(const QVariant &cell)
{
    if (cell.isNull())
        return {};
    switch (cell.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double value = cell.toDouble();
        if (value == 0)
            return QStringLiteral("0"); // never "-0"
        if (std::trunc(value) == value && std::fabs(value) < 1e15)
            return QString::number(qint64(value));
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    }
    default:
        return cell.toString();
    }
}

} // namespace exchange
