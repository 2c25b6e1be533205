/*
 * Builds the tables of a city database in memory, ready for the Jet writer. One pass over the
 * catalogue's categories makes a table for each and, at the same time, collects the map row of
 * each item, so a record and its map row share the same number and name. Values follow from the
 * item number alone, which lets a test work out what it should read back.
 */
#include "CityMdb.h"

#include "data/Catalogue.h"
#include "data/MapItemId.h"

#include <QDateTime>
#include <QPointF>

namespace citymdb {
namespace {

using jetwriter::Type;

// The Access type of a category column: most are Text; some are numbers,
// as offices set them up.
Type typeOf(const QString &column)
{
    static const QStringList longs{QStringLiteral("房间数目"), QStringLiteral("学生总数"), QStringLiteral("人口总数"),
                                   QStringLiteral("入住人数")};
    static const QStringList doubles{QStringLiteral("面积"), QStringLiteral("储量"), QStringLiteral("年产量")};
    if (longs.contains(column))
        return Type::Long;
    if (doubles.contains(column))
        return Type::Double;
    if (column == QStringLiteral("概况") || column == QStringLiteral("地区概况"))
        return Type::Memo;
    return Type::Text;
}

} // namespace

QPointF itemPlace(int c, int i)
{
    // Eight to a row, two rows a category, apart from each other; more items
    // than that lie on top of these.
    const int k = (i - 1) % 16;
    // Item 10 of category 2 has k = 9, so x = 1500 + 1200 = 2700 and y = 600 + 2400 + 600 = 3600.
    // Item 17 has k = 0 again and lands on item 1.
    return QPointF(1500 + (k % 8) * 1200, 600 + c * 1200 + (k / 8) * 600);
}

QList<jetwriter::Table> cityTables(int perCategory)
{
    QList<jetwriter::Table> tables;
    jetwriter::Table map{QStringLiteral("tblMap"),
                         {{QStringLiteral("CtlName"), Type::Text},
                          {QStringLiteral("ItemName"), Type::Text},
                          {QStringLiteral("Top"), Type::Single},
                          {QStringLiteral("Left"), Type::Single},
                          {QStringLiteral("Height"), Type::Single},
                          {QStringLiteral("Width"), Type::Single}},
                         {}};
    int c = 0;
    for (const data::Category &cat : data::categories()) {
        jetwriter::Table t{cat.caption, {}, {}};
        for (const QString &column : cat.columns) {
            // The number column is settled before typeOf is asked, which would make it Text.
            if (column == QStringLiteral("编号"))
                t.columns << jetwriter::Column{column, Type::Long, true};
            else
                t.columns << jetwriter::Column{column, column == cat.nameColumn ? Type::Text : typeOf(column)};
        }
        for (int i = 1; i <= perCategory; ++i) {
            const QString name = cat.caption + QString::number(i);
            const QPointF at = itemPlace(c, i);
            // The cells follow tblMap's column order, Top before Left, hence y before x.
            map.rows << QVariantList{data::ctlName(cat.key, i), name, float(at.y()), float(at.x()),
                                     float(data::kItemHeight), float(data::kItemWidth)};
            QVariantList record;
            for (const jetwriter::Column &col : t.columns) {
                // The order of the tests matters: the number column is itself a Long and would
                // otherwise get 100 + i. Item 3 gets 103 in other Long columns, 7.5 in Double ones
                // and the phone number 0371-6000003. Remaining Text columns stay null.
                if (col.name == QStringLiteral("编号"))
                    record << i;
                else if (col.name == cat.nameColumn)
                    record << name;
                else if (col.type == Type::Long)
                    record << 100 + i;
                else if (col.type == Type::Double)
                    record << 2.5 * i;
                else if (col.name == QStringLiteral("电话"))
                    record << QStringLiteral("0371-6%1").arg(i, 6, 10, QLatin1Char('0'));
                else if (col.type == Type::Memo)
                    record << QStringLiteral("%1 的概况:\n第一行。\n第二行。").arg(name);
                else
                    record << QVariant();
            }
            t.rows << record;
        }
        tables << t;
        ++c;
    }
    // Put in front only now, because its rows were gathered while the categories were built.
    tables.prepend(map);
    return tables;
}

} // namespace citymdb
