#include "CityImport.h"

#include "access/TemporaryOutput.h"
#include "data/Catalogue.h"
#include "data/MapItemId.h"
#include "db/Schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <sqlite3.h>

namespace accessdb {
namespace {

enum class Target { Text, Real, Integer };

struct ColumnPlan
{
    QString name;             // the program's column
    Target target = Target::Text;
    qsizetype source = -1;    // index in the old table's row; -1: not in the old table
};

struct TablePlan
{
    QString name;             // the program's table
    Table source;             // the old file's table
    QList<ColumnPlan> columns;
};

QString quoted(const QString &text)
{
    QString s = text;
    s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    s.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    s.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    s.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// A value as the report shows it: text quoted, null as NULL.
QString reportValue(const Value &v)
{
    switch (v.kind()) {
    case Kind::Null:
        return QStringLiteral("NULL");
    case Kind::Text:
        return quoted(v.toText());
    case Kind::Binary:
        return QStringLiteral("0x") + v.toText();
    default:
        return v.toText();
    }
}

bool isConstraintError(const QSqlError &e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    return ok && (code & 0xff) == 19; // SQLITE_CONSTRAINT and its extended codes
}

// The value to store in a column of the given type; the reason when the old
// value has no faithful form there.
std::optional<QVariant> converted(const Value &v, Target target, QString *why)
{
    if (v.isNull())
        return QVariant();
    switch (target) {
    case Target::Real:
        if (const auto d = v.toNumber())
            return QVariant(*d);
        *why = QStringLiteral("not a number: %1").arg(reportValue(v));
        return std::nullopt;
    case Target::Integer:
        if (const auto i = v.toInteger())
            return QVariant(*i);
        *why = QStringLiteral("not a whole number: %1").arg(reportValue(v));
        return std::nullopt;
    case Target::Text:
        if (v.kind() == Kind::Binary)
            return QVariant(v.raw().toByteArray()); // kept byte for byte
        return QVariant(v.toText());
    }
    return std::nullopt;
}

class Importer
{
public:
    Importer(Reader &reader, const ImportOptions &options, const Output &out)
        : m_reader(reader), m_options(options), m_out(out)
    {
    }

    bool plan(ImportResult *result);
    bool copy(QSqlDatabase &db, ImportResult *result, QString *error);
    bool writeReport(const QString &path, const QString &newPath, QString *error);
    bool hasReport() const { return !m_report.isEmpty(); }
    // The system's error number behind the last failed write, when SQLite knows it.
    int systemError() const { return m_systemError; }
    bool readFailed() const { return m_readFailed; }
    void noteSystemError(QSqlDatabase &db);

private:
    bool targetTypes(QSqlDatabase &db, TablePlan &plan, QString *error);
    bool copyTable(QSqlDatabase &db, TablePlan &plan, TableCount &count, QString *error);
    void reject(const TablePlan &plan, qint64 rowNumber, const Row &row, const QString &why);
    void say(const QString &line) { if (m_out) m_out(line); }
    QString writeError(QSqlDatabase &db, const QSqlQuery &q);
    void tick();

    Reader &m_reader;
    const ImportOptions &m_options;
    const Output &m_out;
    QList<TablePlan> m_plans;
    QStringList m_report;
    qint64 m_done = 0;
    qint64 m_total = 0;
    int m_systemError = 0;
    bool m_readFailed = false;
    bool m_unsupported = false;
};

bool Importer::plan(ImportResult *result)
{
    const QList<Table> tables = m_reader.tables();
    QList<bool> used(tables.size(), false);
    QStringList missing;
    for (const QString &name : data::requiredTables()) {
        qsizetype found = -1;
        for (qsizetype i = 0; i < tables.size() && found < 0; ++i) {
            if (!used.at(i) && tables.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
                found = i;
        }
        if (found < 0) {
            missing << name;
            continue;
        }
        used[found] = true;
        m_plans << TablePlan{name, tables.at(found), {}};
    }
    for (qsizetype i = 0; i < tables.size(); ++i) {
        if (!used.at(i))
            result->otherTables << tables.at(i).name;
    }
    if (!missing.isEmpty()) {
        result->failure = Failure::MissingTables;
        result->error = QStringLiteral("the file lacks city tables: %1").arg(missing.join(QStringLiteral(", ")));
        return false;
    }
    for (const TablePlan &p : std::as_const(m_plans))
        m_total += qMax<qint64>(0, p.source.rowCount);
    return true;
}

// The program's columns of the table with their declared types, read from
// the new file, matched to the old table's columns by name.
bool Importer::targetTypes(QSqlDatabase &db, TablePlan &plan, QString *error)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name, type FROM pragma_table_info('%1')").arg(plan.name))) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        ColumnPlan c;
        c.name = q.value(0).toString();
        const QString type = q.value(1).toString().toUpper();
        c.target = type == QStringLiteral("REAL") ? Target::Real
                   : type == QStringLiteral("INTEGER") ? Target::Integer
                                                        : Target::Text;
        for (qsizetype i = 0; i < plan.source.columns.size() && c.source < 0; ++i) {
            if (plan.source.columns.at(i).name.compare(c.name, Qt::CaseInsensitive) == 0)
                c.source = i;
        }
        if (c.source >= 0 && plan.source.columns.at(c.source).kind == Kind::Unsupported) {
            // A value the reader cannot read is never made up: the column, and so the file, is refused.
            *error = QStringLiteral("table %1, column %2: %3")
                         .arg(plan.source.name, plan.source.columns.at(c.source).name,
                              plan.source.columns.at(c.source).unsupported);
            m_unsupported = true;
            return false;
        }
        plan.columns << c;
    }
    return true;
}

bool Importer::copy(QSqlDatabase &db, ImportResult *result, QString *error)
{
    for (TablePlan &plan : m_plans) {
        if (!targetTypes(db, plan, error)) {
            if (m_unsupported)
                result->failure = Failure::UnsupportedColumn;
            return false;
        }
        for (const Column &old : plan.source.columns) {
            bool known = false;
            for (const ColumnPlan &c : plan.columns)
                known = known || c.name.compare(old.name, Qt::CaseInsensitive) == 0;
            if (!known)
                result->otherColumns << plan.source.name + QLatin1Char('.') + old.name;
        }
        // A column the old table lacks is left empty: said, since it may be
        // a column whose name damage changed (the record number is made anew).
        for (const ColumnPlan &c : std::as_const(plan.columns)) {
            if (c.source < 0 && c.name != QLatin1String("编号"))
                result->emptyColumns << plan.name + QLatin1Char('.') + c.name;
        }
        TableCount count;
        count.table = plan.name;
        if (!copyTable(db, plan, count, error))
            return false;
        // Rows the file records but that could not be found: no row can be
        // listed, so the report says how many, and they count as not stored.
        if (plan.source.rowCount > count.read) {
            const qint64 missing = plan.source.rowCount - count.read;
            m_report << QStringLiteral("%1: the file records %2 rows, only %3 were found: %4 rows are missing (the file is "
                                       "damaged, or its count is stale)")
                            .arg(plan.source.name)
                            .arg(plan.source.rowCount)
                            .arg(count.read)
                            .arg(missing);
            count.rejected += missing;
        }
        say(QStringLiteral("%1: %2 rows read, %3 written%4")
                .arg(plan.name)
                .arg(count.read)
                .arg(count.written)
                .arg(count.rejected ? QStringLiteral(", %1 not stored").arg(count.rejected) : QString()));
        result->tables << count;
        result->rejected += count.rejected;
    }
    return true;
}

bool Importer::copyTable(QSqlDatabase &db, TablePlan &plan, TableCount &count, QString *error)
{
    QStringList names;
    QStringList marks;
    QList<const ColumnPlan *> stored;
    for (const ColumnPlan &c : plan.columns) {
        if (c.source < 0)
            continue; // left empty: the old table has no such column
        names << data::bracketed(c.name);
        marks << QStringLiteral("?");
        stored << &c;
    }
    if (stored.isEmpty()) {
        // Nothing to copy but the rows' existence: count them all as not stored.
        const bool read = m_reader.readRows(plan.source.name, [&](const Row &row, const QString &) {
            ++count.read;
            ++count.rejected;
            reject(plan, count.read, row, QStringLiteral("the old table has none of the columns of %1").arg(plan.name));
            tick();
            return true;
        }, error);
        m_readFailed = !read;
        return read;
    }
    // tblMap's CtlName names the map item; one that names none was changed
    // by damage (or never was one), and the program could not show it.
    qsizetype ctlName = -1;
    if (plan.name == QLatin1String(data::kMapTable)) {
        for (qsizetype i = 0; i < stored.size(); ++i) {
            if (stored.at(i)->name.compare(QStringLiteral("CtlName"), Qt::CaseInsensitive) == 0)
                ctlName = stored.at(i)->source;
        }
    }
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(data::bracketed(plan.name), names.join(QStringLiteral(", ")),
                                 marks.join(QStringLiteral(", "))))) {
        *error = writeError(db, insert);
        return false;
    }
    const qint64 total = plan.source.rowCount;
    const bool progress = total > m_options.progressEvery && m_options.progressEvery > 0;
    bool failed = false;
    const bool read = m_reader.readRows(plan.source.name, [&](const Row &row, const QString &damage) {
        ++count.read;
        tick();
        QString why;
        if (!damage.isEmpty())
            why = QStringLiteral("the file is damaged in this row: %1").arg(damage);
        if (why.isEmpty() && ctlName >= 0 && !row.value(ctlName).isNull()) {
            const QString name = row.value(ctlName).toText();
            const std::optional<data::CtlNameParts> parts = data::splitCtlName(name);
            if (!parts || !data::parseIndex(parts->remainder))
                why = QStringLiteral("CtlName %1 names no map item").arg(quoted(name));
        }
        int bound = 0;
        for (const ColumnPlan *c : stored) {
            if (!why.isEmpty())
                break;
            const std::optional<QVariant> v = converted(row.value(c->source), c->target, &why);
            if (!v)
                break;
            insert.bindValue(bound++, *v);
        }
        if (why.isEmpty() && bound == stored.size()) {
            if (insert.exec()) {
                ++count.written;
            } else if (isConstraintError(insert.lastError())) {
                why = insert.lastError().databaseText();
            } else {
                *error = QStringLiteral("%1: %2").arg(plan.name, writeError(db, insert));
                failed = true;
                return false;
            }
        }
        if (!why.isEmpty()) {
            ++count.rejected;
            reject(plan, count.read, row, why);
        }
        if (progress && count.read % m_options.progressEvery == 0)
            say(QStringLiteral("%1: %2 of %3 rows").arg(plan.name).arg(count.read).arg(total));
        return true;
    }, error);
    m_readFailed = !read && !failed;
    return read && !failed;
}

QString Importer::writeError(QSqlDatabase &db, const QSqlQuery &q)
{
    noteSystemError(db);
    return q.lastError().text();
}

void Importer::noteSystemError(QSqlDatabase &db)
{
    if (m_systemError != 0)
        return;
    if (auto *handle = static_cast<sqlite3 *>(db.driver()->handle().value<void *>()))
        m_systemError = sqlite3_system_errno(handle);
}

void Importer::tick()
{
    ++m_done;
    if (m_options.progress && (m_done % 1000 == 0 || m_done == m_total))
        m_options.progress(m_done, qMax(m_done, m_total));
}

void Importer::reject(const TablePlan &plan, qint64 rowNumber, const Row &row, const QString &why)
{
    m_report << QStringLiteral("%1, row %2: %3").arg(plan.source.name).arg(rowNumber).arg(why);
    for (qsizetype i = 0; i < plan.source.columns.size(); ++i)
        m_report << QStringLiteral("  %1 = %2").arg(plan.source.columns.at(i).name, reportValue(row.value(i)));
}

bool Importer::writeReport(const QString &path, const QString &newPath, QString *error)
{
    Q_UNUSED(newPath);
    QString text = QStringLiteral("Rows of the old database that could not be stored in the new one, with every value "
                                  "they hold.\n\n");
    for (const QString &line : std::as_const(m_report))
        text += line + QLatin1Char('\n');
    return writeNewFile(path, text.toUtf8(), error);
}

} // namespace

QString freeName(const QString &path)
{
    const bool txt = path.endsWith(QStringLiteral(".txt"));
    const QString stem = txt ? path.chopped(4) : path;
    QString candidate = path;
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = stem + QLatin1Char('.') + QString::number(n) + (txt ? QStringLiteral(".txt") : QString());
    return candidate;
}

namespace {

void failWith(ImportResult *result, Failure failure, const QString &error)
{
    result->ok = false;
    result->failure = failure;
    result->error = error;
    result->rejected = 0;
    result->reportPath.clear();
}

} // namespace

ImportResult importCity(Reader &reader, const QString &newPath, const ImportOptions &options, const Output &out)
{
    ImportResult result;
    if (QFileInfo::exists(newPath) || QFileInfo(newPath).isSymLink()) {
        failWith(&result, Failure::Exists, QStringLiteral("%1 exists already, not overwritten").arg(newPath));
        return result;
    }
    {
        Failure failure = Failure::None;
        QString why;
        if (!removeLeftovers(newPath, &failure, &why)) {
            failWith(&result, failure, why);
            return result;
        }
    }
    Importer importer(reader, options, out);
    if (!importer.plan(&result))
        return result;
    const QString reportPath =
        options.reportPath.isEmpty() ? freeName(newPath + QStringLiteral(".rejected.txt")) : options.reportPath;
    const QString temporary = temporaryNameFor(newPath);
    const QString temporaryReport = temporaryReportFor(newPath);
    const QString folder = QFileInfo(newPath).absolutePath();
    WritingMark mark;
    QString error;
    const bool ok = db::createCityDatabase(temporary, [&](QSqlDatabase &db, QString *why) {
        mark.take(temporary);
        if (!importer.copy(db, &result, why) || !db::ensureMapExtras(db, why)) {
            importer.noteSystemError(db);
            return false;
        }
        // Before the commit: the rows are kept in the report or not at all.
        return !importer.hasReport() || importer.writeReport(temporaryReport, newPath, why);
    }, &error);
    if (!ok) {
        QFile::remove(temporaryReport);
        if (result.failure == Failure::None && importer.readFailed())
            result.failure = Failure::Damaged;
        // SQLite says so in words when the commit finds the disk full.
        const Failure write = error.contains(QLatin1String("database or disk is full"))
                                  ? Failure::DiskFull
                                  : writeFailure(folder, importer.systemError());
        failWith(&result, result.failure != Failure::None ? result.failure : write, error);
        return result;
    }
    // The report first: the new file without its report would hide rows.
    if (importer.hasReport() && !renameNew(temporaryReport, reportPath, &error)) {
        QFile::remove(temporaryReport);
        QFile::remove(temporary);
        failWith(&result, QFileInfo::exists(reportPath) ? Failure::Exists : writeFailure(folder, 0), error);
        return result;
    }
    if (!renameNew(temporary, newPath, &error)) {
        if (importer.hasReport())
            QFile::remove(reportPath);
        QFile::remove(temporary);
        failWith(&result, QFileInfo::exists(newPath) || QFileInfo(newPath).isSymLink() ? Failure::Exists
                                                                                     : writeFailure(folder, 0),
                 error);
        return result;
    }
    if (result.rejected > 0)
        result.reportPath = reportPath;
    result.ok = true;
    return result;
}

ImportResult convertAccessFile(const QString &oldPath, const QString &newPath, const ImportOptions &options,
                               const Output &out)
{
    ImportResult result;
    if (QFileInfo::exists(newPath) || QFileInfo(newPath).isSymLink()) {
        failWith(&result, Failure::Exists, QStringLiteral("%1 exists already, not overwritten").arg(newPath));
        return result;
    }
    QString error;
    Failure failure = Failure::None;
    const std::unique_ptr<ReaderProcess> file =
        ReaderProcess::open(oldPath, options.open, options.limits, &failure, &error, options.readerProgram);
    if (!file) {
        failWith(&result, failure, QStringLiteral("%1: %2").arg(oldPath, error));
        return result;
    }
    if (file->passwordSet()) {
        // The owner protected this file; a copy without the protection is not
        // ours to make.
        failWith(&result, Failure::Password,
                 QStringLiteral("%1: the file is protected by a database password; remove the password in "
                                "Access and convert it again")
                     .arg(oldPath));
        return result;
    }
    if (out)
        out(QStringLiteral("reading %1 (%2)").arg(oldPath, formatName(file->format())));
    result = importCity(*file, newPath, options, out);
    if (!result.ok && file->failure() != Failure::None) {
        // The reader stopped or found the file damaged: that is the reason.
        result.failure = file->failure();
        result.readerLog = file->log();
    }
    return result;
}

} // namespace accessdb
