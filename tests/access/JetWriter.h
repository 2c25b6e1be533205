#pragma once
// A small writer of Jet 4 (Access 2000-2003) files, for tests and
// benchmarks only: it lays out what mdbtools needs to read tables back (the
// header page, the MSysObjects catalogue, a table definition page per table,
// usage maps and data pages) and nothing Access would want beyond that
// (no indexes, no relationships, no properties). Text is written as
// uncompressed UCS-2; memo values are kept inside their row.

#include <QList>
#include <QString>
#include <QVariant>

namespace jetwriter {

enum class Type { Boolean, Byte, Integer, Long, Currency, Single, Double, DateTime, Text, Memo, Ole };

struct Column
{
    QString name;
    Type type = Type::Text;
    bool autoNumber = false; // a Long that Access numbers itself
};

// Cells: a null QVariant is NULL; Text and Memo take a QString, Ole a
// QByteArray; DateTime a
// QDateTime (UTC, from 1899-12-30 on); Currency the amount times 10,000 as
// an integer; the other types a number (or bool).
struct Table
{
    QString name;
    QList<Column> columns;
    QList<QVariantList> rows;
};

bool writeJet4(const QString &path, const QList<Table> &tables, QString *error);

} // namespace jetwriter
