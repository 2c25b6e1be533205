#pragma once
// What the export writes, read from the database as tables: first every
// placed item, then one table per category with every record field and the
// item that carries the record's name.
//
// Records and items are joined by name within their category, as the
// program links them. Names need not be unique, so the k-th record of a
// name (by record number) is joined with the k-th item of that name (by
// index): every record and every item appears exactly once. A record that
// no item carries has empty item cells; an item whose name no record has
// comes after the records, with only its name in the record cells.
//
// The rows are handed on as they are read, not held: only the items of the
// category being read are kept, for the join.

#include "data/Catalogue.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace exchange {

struct Sheet
{
    QString name;                             // sheet name; the CSV file's suffix
    const data::Category *category = nullptr; // nullptr: the sheet of every item
    QStringList header;
    // Only for a reader that needs every row at once (the GIS layers); the
    // files of the export take the rows as they are read.
    QList<QVariantList> rows;
};

// The sheets of an export, in order: every item first, then one a category
// in catalogue order.
QList<Sheet> exportSheets();

// Takes the rows of the sheets as they are read. Cells are null (empty), a
// number (double) or text.
class RowSink
{
public:
    virtual ~RowSink() = default;
    // Whether the first sheet (every item) is written at all.
    virtual bool wantsAllItems() const = 0;
    // A row of sheets[sheet]; false stops the reading.
    virtual bool row(int sheet, const QVariantList &cells) = 0;
};

enum class ReadResult { Done, Stopped, Failed };

// Reads tblMap and the ten category tables in one read transaction, so the
// tables fit together even while another user writes, and hands every row
// to `sink`. The all-items sheet lists the items in the order of the
// category sheets, then the items whose CtlName names no category. Only
// reads.
ReadResult readExportTables(QSqlDatabase db, RowSink &sink, QSqlError *error);

// The same, every row held in `sheets` (exportSheets() with their rows).
bool readExportTables(QSqlDatabase db, QList<Sheet> *sheets, QSqlError *error);

// How many rows the sheets of a category hold at most (records and items
// together), for a progress bar.
qint64 exportRowsAtMost(QSqlDatabase db);

// A cell as CSV writes it: empty for null, numbers in their shortest exact
// decimal form without an exponent for whole numbers, text unchanged.
QString cellText(const QVariant &cell);

} // namespace exchange
