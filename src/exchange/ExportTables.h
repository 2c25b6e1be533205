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
    // Cells: null (empty), a number (double or integer), or text.
    QList<QVariantList> rows;
};

// Reads tblMap and the ten category tables in one read transaction, so the
// tables fit together even while another user writes. The all-items sheet
// lists the items in the order of the category sheets, then the items whose
// CtlName names no category. Only reads.
bool readExportTables(QSqlDatabase db, QList<Sheet> *sheets, QSqlError *error);

// A cell as CSV writes it: empty for null, numbers in their shortest exact
// decimal form without an exponent for whole numbers, text unchanged.
QString cellText(const QVariant &cell);

// Rows of all sheets together.
qint64 rowCount(const QList<Sheet> &sheets);

} // namespace exchange
