#pragma once
// Reading a CSV file into placed items with their records: first a plan
// that names every row's fate and every problem by line (nothing written),
// then, once the clerk confirms, the plan written in one transaction.
//
// The file has a header line. It needs a category column (类别 or
// category: a caption such as 酒店宾馆 or a key such as usrHotel) and a
// name column (名称 or name, or the category's own name column such as
// 企业名称); positions come from 左(缇)/left and 上(缇)/top, in twips; any
// column named like a field of the row's category fills that field. The
// export's own columns CtlName, 编号 and the pixel and size columns are
// read past: items get fresh CtlNames, records fresh numbers.
//
// A row with both positions empty adds a record only. Otherwise the row
// places an item with the row's name (at the size a placement gives), and
// its record is made as a placement makes it: added unless one with that
// name exists. Rows of the file that share a name and carry fields of their
// own each add their record, so a file of the export reads back whole.

#include "data/Catalogue.h"
#include "exchange/Csv.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace db {
class Session;
}
namespace geo {
class GeoFrame;
}

namespace exchange {

struct ImportRow
{
    enum class Record {
        Add,      // a record is added with the row's fields
        Existing, // a record of that name was there before: it stays as it is
        Added,    // an earlier row of the file added the record of that name
    };

    int line = 0; // the line of the file the row starts on
    const data::Category *category = nullptr;
    QString categoryText; // as the file writes it
    QString name;
    bool placed = false; // false: a record without an item
    double left = 0;
    double top = 0;
    QHash<QString, QString> fields; // the category's columns besides 编号 and the name, when not empty
    Record record = Record::Add;
    QStringList problems; // any problem keeps the row out of the import
    QStringList notes;    // what the clerk should know; the row is imported

    bool importable() const { return problems.isEmpty(); }
};

struct ImportPlan
{
    QString encoding;
    QChar separator;
    int headerLine = 1; // 0: the notes are the headings' (a GIS file's fields)
    QStringList headerNotes;
    QList<ImportRow> rows;

    int itemCount() const;    // items the import places
    int recordCount() const;  // records the import adds
    int skippedCount() const; // rows left out for a problem
    // Every problem and note, "第N行：…", in the order of the lines.
    QStringList messages() const;
};

// Reads the file's bytes and checks each row against the database, which it
// only reads. False with `error` (Chinese) when the file is no table the
// import reads: not UTF-8 or GBK, empty, or without a category and a name
// column in its first line.
// On a georeferenced map (`frame`) a row may give its place as 经度/纬度
// (longitude/latitude, lon/lat) of the display system instead of twips.
bool planImport(const QByteArray &bytes, const QSqlDatabase &db, ImportPlan *plan, QString *error,
                const geo::GeoFrame *frame = nullptr);
// The same for a table already split into records, the first its
// headings; `problems` adds problems of its own to the rows by line.
bool planImportRecords(const QList<CsvRecord> &records, const QSqlDatabase &db, ImportPlan *plan, QString *error,
                       const geo::GeoFrame *frame = nullptr, const QHash<int, QStringList> &problems = {});

struct ImportResult
{
    QStringList ctlNames; // the items placed, in the file's order
    int records = 0;      // the records added
};

// Writes the importable rows in one transaction (the map store's, see
// map::MapStore::write): all of them or, on a failure, none. Fresh CtlNames
// are claimed inside that transaction as a placement claims them
// (map::MapStore::insertNew): per category the highest index in tblMap
// plus one, and one more for each further row; a CtlName another clerk
// stores meanwhile is never overwritten, the row takes the family's next
// free index instead. A category whose next index would be the last one
// (32767, the palette icon's) refuses the import. Whether a record exists
// is asked again inside the transaction too. On the database's thread.
bool commitImport(db::Session &session, const ImportPlan &plan, ImportResult *result, QString *error);

} // namespace exchange
