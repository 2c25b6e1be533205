#include "Schema.h"

#include "data/Catalogue.h"

#include <QSqlError>
#include <QSqlQuery>

namespace data {

QStringList requiredTables()
{
    QStringList tables{QString::fromLatin1(kMapTable)};
    for (const Category &c : categories())
        tables << c.caption;
    return tables;
}

QStringList createStatements()
{
    QStringList sql;
    sql << QStringLiteral("CREATE TABLE tblMap (CtlName TEXT NOT NULL PRIMARY KEY, ItemName TEXT, "
                          "Top REAL, Left REAL, Height REAL, Width REAL)");
    sql << QStringLiteral("CREATE INDEX tblMap_ItemName ON tblMap (ItemName)");
    for (const Category &c : categories()) {
        QStringList columns;
        for (const QString &column : c.columns) {
            columns << (column == QStringLiteral("编号") ? bracketed(column) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT")
                                                      : bracketed(column) + QStringLiteral(" TEXT"));
        }
        sql << QStringLiteral("CREATE TABLE %1 (%2)").arg(bracketed(c.caption), columns.join(QStringLiteral(", ")));
        sql << QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
                   .arg(bracketed(c.caption + QLatin1Char('_') + c.nameColumn), bracketed(c.caption),
                        bracketed(c.nameColumn));
    }
    return sql;
}

bool findMissingTables(const QSqlDatabase &db, QStringList *missing, QString *error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
        *error = q.lastError().text();
        return false;
    }
    QStringList present;
    while (q.next())
        present << q.value(0).toString();
    missing->clear();
    for (const QString &t : requiredTables()) {
        if (!present.contains(t, Qt::CaseInsensitive))
            *missing << t;
    }
    return true;
}

} // namespace data
