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
#include "db/Statement.h"
#include "geo/Georeference.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace db {
class Session;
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
    QString leftText; // the place as the file writes it (a bad one is shown as it stands)
    QString topText;
    QHash<QString, QString> fields; // the category's columns besides 编号 and the name, when not empty
    Record record = Record::Add;
    QStringList problems; // any problem keeps the row out of the import
    QStringList notes;    // what the clerk should know; the row is imported

    bool importable() const { return problems.isEmpty(); }
};

// Where the rows of an import come from: the file is read twice, once for
// the plan and once more for the write, each time record by record, so that
// a file of any size is never held.
class ImportSource
{
public:
    virtual ~ImportSource() = default;
    // From the first record (the headings) again; false with the reason.
    virtual bool start(QString *error) = 0;
    // The next record; false at the end or when it cannot be read (error()).
    virtual bool next(CsvRecord *record) = 0;
    // The pass is over (a file is closed until the next).
    virtual void finish() {}
    virtual QString error() const = 0;
    // How much of the source the records read so far are, 0 to 1.
    virtual double done() const = 0;
    // Problems the source itself found in the records of the line.
    virtual QStringList problemsAt(int line) const;
    // What tells the file read now from the file as it was read before
    // (once read to the end); empty when the source cannot change.
    virtual QByteArray fingerprint() const;
    virtual QString encoding() const;
    virtual QChar separator() const;
};

// A CSV file read from the disk, or bytes held already; a table already
// split into records, the first its headings, with problems of its own
// by line (a GIS file's features).
std::shared_ptr<ImportSource> csvFileSource(const QString &path);
std::shared_ptr<ImportSource> csvBytesSource(const QByteArray &bytes);
std::shared_ptr<ImportSource> recordsSource(QList<CsvRecord> records, QHash<int, QStringList> problems = {});

// What an import will do: how many rows, items and records, every problem
// by line, and the first rows of the file for the preview to show. Rows
// past those are not held; the write reads them again from the source.
struct ImportPlan
{
    static constexpr int kRowsShown = 2000;
    static constexpr int kMessagesShown = 10000;

    QString encoding;
    QChar separator;
    int headerLine = 1; // 0: the notes are the headings' (a GIS file's fields)
    QStringList headerNotes;
    QList<ImportRow> rows; // the first kRowsShown rows
    int rowCount = 0;      // every row of the file
    int items = 0;
    int records = 0;
    int skipped = 0;
    QStringList rowMessages; // "第N行：…" of the rows, the first kMessagesShown
    int messagesLeftOut = 0; // and how many more there are

    // By row: left out, imported with the record of its name kept, or
    // imported adding its record.
    enum Fate : quint8 { LeftOut, RecordKept, RecordAdded };
    std::vector<Fate> fates;
    std::shared_ptr<ImportSource> source;
    QByteArray fingerprint;       // the source as the plan read it
    db::ChangeMark mark;          // the file as the plan read it
    std::optional<geo::Georeference> georeference; // for rows placed by 经度/纬度

    int itemCount() const { return items; }       // items the import places
    int recordCount() const { return records; }   // records the import adds
    int skippedCount() const { return skipped; }  // rows left out for a problem
    // Every problem and note, "第N行：…", in the order of the lines (past
    // kMessagesShown, one line says how many more there are).
    QStringList messages() const;
};

// How far a pass over the source has got (0 to 1); false stops it.
using ImportProgress = std::function<bool(double done)>;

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
// The same for any source, telling `progress` how far it got; `cancelled`
// turns true when progress stopped it.
bool planImportSource(std::shared_ptr<ImportSource> source, const QSqlDatabase &db, ImportPlan *plan, QString *error,
                      const geo::GeoFrame *frame = nullptr, const ImportProgress &progress = {},
                      bool *cancelled = nullptr);

// What an import wrote, as what takes it back needs it: the items as runs
// of indexes of a category (an import claims them one after another), the
// records by their 编号, the same way.
struct ImportResult
{
    struct Run
    {
        int category = 0;
        qint64 from = 0;
        qint64 to = 0; // inclusive
    };
    std::vector<Run> items;
    std::vector<Run> recordNumbers;
    int itemCount = 0;
    int records = 0; // the records added
    // The stamps the items got lie above `stampsAbove` and up to `stampsUpTo`.
    qint64 stampsAbove = 0;
    qint64 stampsUpTo = 0;

    // The items placed, in the order of the runs.
    QStringList ctlNames() const;
};

// Writes the importable rows in one transaction (the map store's, see
// map::MapStore::write): all of them or, on a failure, none. Fresh CtlNames
// are claimed inside that transaction as a placement claims them
// (map::MapStore::insertNew): per category the highest index in tblMap
// plus one, and one more for each further row; a CtlName another clerk
// stores meanwhile is never overwritten, the row takes the family's next
// free index instead. A category whose next index would be the last one
// (32767, the palette icon's) refuses the import. Whether a record exists
// is asked again inside the transaction too. A file that is no longer the
// one the plan read (or is gone) is refused, and `changed` says so.
// `progress` may stop it (`cancelled`), and then nothing is written. On the
// database's thread.
bool commitImport(db::Session &session, const ImportPlan &plan, ImportResult *result, QString *error,
                  const ImportProgress &progress = {}, bool *cancelled = nullptr, bool *changed = nullptr);

// Takes an import back in one transaction: its items (while they carry the
// stamps the import gave them, wherever they stand now) and its records.
// Refused, with nothing changed and `changed` set, when one of them is
// gone or is another's now.
bool removeImport(db::Session &session, const ImportResult &imported, QString *error, bool *changed);

} // namespace exchange
