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
#include <deque>
#include <vector>

namespace exchange {
namespace {

struct Item
{
    QString ctlName;
    QString name;
    QVariant left, top, width, height;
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

QVariantList itemCells(const Item *item)
{
    if (!item)
        return {QVariant(), QVariant(), QVariant(), QVariant(), QVariant()};
    const QVariant left = geometry(item->left);
    const QVariant top = geometry(item->top);
    return {item->ctlName, left, top, pixels(left), pixels(top)};
}

bool fail(const QSqlQuery &q, QSqlError *error)
{
    *error = q.lastError();
    return false;
}

// Every row of tblMap, sorted into its category by index; the rest apart.
bool readItems(const QSqlDatabase &db, QHash<const data::Category *, std::vector<Item>> *byCategory,
               std::vector<Item> *uncategorised, QSqlError *error)
{
    const data::SqlDialect &d = db::dialectOf(db);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT CtlName, ItemName, %1, %2, %3, %4 FROM tblMap")
                    .arg(d.quoted(QStringLiteral("Left")), d.quoted(QStringLiteral("Top")),
                         d.quoted(QStringLiteral("Width")), d.quoted(QStringLiteral("Height")))))
        return fail(q, error);
    while (q.next()) {
        Item item{q.value(0).toString(), q.value(1).toString(), q.value(2), q.value(3), q.value(4), q.value(5)};
        const auto parts = data::splitCtlName(item.ctlName);
        if (!parts) {
            uncategorised->push_back(std::move(item));
            continue;
        }
        item.index = data::parseIndex(parts->remainder).value_or(-1);
        (*byCategory)[parts->category].push_back(std::move(item));
    }
    if (q.lastError().isValid())
        return fail(q, error);
    const auto byIndex = [](const Item &a, const Item &b) {
        if ((a.index < 0) != (b.index < 0))
            return a.index >= 0;
        return a.index != b.index ? a.index < b.index : a.ctlName < b.ctlName;
    };
    for (auto &items : *byCategory)
        std::stable_sort(items.begin(), items.end(), byIndex);
    std::stable_sort(uncategorised->begin(), uncategorised->end(),
                     [](const Item &a, const Item &b) { return a.ctlName < b.ctlName; });
    return true;
}

QStringList categoryHeader(const data::Category &c)
{
    return QStringList{heading::category} + c.columns +
           QStringList{heading::ctlName, heading::leftTwips, heading::topTwips, heading::leftPixels,
                       heading::topPixels};
}

// The category's sheet; `placedInOrder` receives its items in row order.
bool readCategory(const QSqlDatabase &db, const data::Category &c, const std::vector<Item> &items, Sheet *sheet,
                  std::vector<const Item *> *placedInOrder, QSqlError *error)
{
    sheet->name = c.caption;
    sheet->category = &c;
    sheet->header = categoryHeader(c);

    QHash<QString, std::deque<size_t>> byName;
    for (size_t i = 0; i < items.size(); ++i)
        byName[items[i].name].push_back(i);
    std::vector<bool> joined(items.size(), false);

    const data::SqlDialect &d = db::dialectOf(db);
    QStringList columns;
    for (const QString &column : c.columns)
        columns << d.quoted(column);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                    .arg(columns.join(QStringLiteral(", ")), d.quoted(c.caption), d.quoted(heading::recordNumber))))
        return fail(q, error);
    const int nameAt = int(c.columns.indexOf(c.nameColumn));
    const int count = int(c.columns.size());
    while (q.next()) {
        QVariantList row{c.caption};
        for (int i = 0; i < count; ++i)
            row << (q.isNull(i) ? QVariant() : q.value(i));
        const Item *item = nullptr;
        auto queue = byName.find(q.value(nameAt).toString());
        if (queue != byName.end() && !queue->empty()) {
            joined[queue->front()] = true;
            item = &items[queue->front()];
            queue->pop_front();
            placedInOrder->push_back(item);
        }
        row << itemCells(item);
        sheet->rows << row;
    }
    if (q.lastError().isValid())
        return fail(q, error);

    for (size_t i = 0; i < items.size(); ++i) {
        if (joined[i])
            continue;
        QVariantList row{c.caption};
        for (int k = 0; k < count; ++k)
            row << (k == nameAt ? QVariant(items[i].name) : QVariant());
        row << itemCells(&items[i]);
        sheet->rows << row;
        placedInOrder->push_back(&items[i]);
    }
    return true;
}

QVariantList allItemsRow(const data::Category *c, const Item &item)
{
    const QVariant left = geometry(item.left);
    const QVariant top = geometry(item.top);
    return {c ? QVariant(c->caption) : QVariant(), item.ctlName, item.name, left, top, geometry(item.width),
            geometry(item.height), pixels(left), pixels(top)};
}

bool readAll(const QSqlDatabase &db, QList<Sheet> *sheets, QSqlError *error)
{
    QHash<const data::Category *, std::vector<Item>> byCategory;
    std::vector<Item> uncategorised;
    if (!readItems(db, &byCategory, &uncategorised, error))
        return false;

    Sheet all;
    all.name = heading::allItemsSheet;
    all.header = {heading::category, heading::ctlName, heading::name, heading::leftTwips, heading::topTwips,
                  heading::widthTwips, heading::heightTwips, heading::leftPixels, heading::topPixels};
    QList<Sheet> perCategory;
    for (const data::Category &c : data::categories()) {
        Sheet sheet;
        std::vector<const Item *> placed;
        if (!readCategory(db, c, byCategory[&c], &sheet, &placed, error))
            return false;
        for (const Item *item : placed)
            all.rows << allItemsRow(&c, *item);
        perCategory << sheet;
    }
    for (const Item &item : uncategorised)
        all.rows << allItemsRow(nullptr, item);
    *sheets = QList<Sheet>{all} + perCategory;
    return true;
}

} // namespace

bool readExportTables(QSqlDatabase db, QList<Sheet> *sheets, QSqlError *error)
{
    // A snapshot of all eleven tables, in a read transaction of its own (the
    // commands read outside any). On the file a connection already inside a
    // transaction refuses the begin, and that transaction gives the same.
    const QString begin = db::dialectOf(db).beginSnapshotStatement();
    const bool own = begin.isEmpty() ? db.transaction() : QSqlQuery(db).exec(begin);
    const bool ok = readAll(db, sheets, error);
    if (own)
        db.rollback();
    return ok;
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

qint64 rowCount(const QList<Sheet> &sheets)
{
    qint64 n = 0;
    for (const Sheet &s : sheets)
        n += s.rows.size();
    return n;
}

} // namespace exchange
