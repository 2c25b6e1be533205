#include "CityImport.h"

#include "data/Catalogue.h"
#include "db/Schema.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextStream>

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

private:
    bool targetTypes(QSqlDatabase &db, TablePlan &plan, QString *error);
    bool copyTable(QSqlDatabase &db, TablePlan &plan, TableCount &count, QString *error);
    void reject(const TablePlan &plan, qint64 rowNumber, const Row &row, const QString &why);
    void say(const QString &line) { if (m_out) m_out(line); }

    Reader &m_reader;
    const ImportOptions &m_options;
    const Output &m_out;
    QList<TablePlan> m_plans;
    QStringList m_report;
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
        result->error = QStringLiteral("the file lacks city tables: %1").arg(missing.join(QStringLiteral(", ")));
        return false;
    }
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
        plan.columns << c;
    }
    return true;
}

bool Importer::copy(QSqlDatabase &db, ImportResult *result, QString *error)
{
    for (TablePlan &plan : m_plans) {
        if (!targetTypes(db, plan, error))
            return false;
        for (const Column &old : plan.source.columns) {
            bool known = false;
            for (const ColumnPlan &c : plan.columns)
                known = known || c.name.compare(old.name, Qt::CaseInsensitive) == 0;
            if (!known)
                result->otherColumns << plan.source.name + QLatin1Char('.') + old.name;
        }
        TableCount count;
        count.table = plan.name;
        if (!copyTable(db, plan, count, error))
            return false;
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
        return m_reader.readRows(plan.source.name, [&](const Row &row) {
            ++count.read;
            ++count.rejected;
            reject(plan, count.read, row, QStringLiteral("the old table has none of the columns of %1").arg(plan.name));
            return true;
        }, error);
    }
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(data::bracketed(plan.name), names.join(QStringLiteral(", ")),
                                 marks.join(QStringLiteral(", "))))) {
        *error = insert.lastError().text();
        return false;
    }
    const qint64 total = plan.source.rowCount;
    const bool progress = total > m_options.progressEvery && m_options.progressEvery > 0;
    bool failed = false;
    const bool read = m_reader.readRows(plan.source.name, [&](const Row &row) {
        ++count.read;
        QString why;
        int bound = 0;
        for (const ColumnPlan *c : stored) {
            const std::optional<QVariant> v = converted(row.value(c->source), c->target, &why);
            if (!v)
                break;
            insert.bindValue(bound++, *v);
        }
        if (bound == stored.size()) {
            if (insert.exec()) {
                ++count.written;
            } else if (isConstraintError(insert.lastError())) {
                why = insert.lastError().databaseText();
            } else {
                *error = QStringLiteral("%1: %2").arg(plan.name, insert.lastError().text());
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
    return read && !failed;
}

void Importer::reject(const TablePlan &plan, qint64 rowNumber, const Row &row, const QString &why)
{
    m_report << QStringLiteral("%1, row %2: %3").arg(plan.source.name).arg(rowNumber).arg(why);
    for (qsizetype i = 0; i < plan.source.columns.size(); ++i)
        m_report << QStringLiteral("  %1 = %2").arg(plan.source.columns.at(i).name, reportValue(row.value(i)));
}

bool Importer::writeReport(const QString &path, const QString &newPath, QString *error)
{
    if (m_report.isEmpty())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    QTextStream ts(&file);
    ts.setEncoding(QStringConverter::Utf8);
    ts << "Rows of the old database that " << QFileInfo(newPath).fileName()
       << " could not store, with every value they hold.\n\n";
    for (const QString &line : m_report)
        ts << line << '\n';
    ts.flush();
    if (ts.status() != QTextStream::Ok || !file.flush()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        file.close();
        QFile::remove(path);
        return false;
    }
    return true;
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

ImportResult importCity(Reader &reader, const QString &newPath, const ImportOptions &options, const Output &out)
{
    ImportResult result;
    if (QFileInfo::exists(newPath) || QFileInfo(newPath).isSymLink()) {
        result.error = QStringLiteral("%1 exists already, not overwritten").arg(newPath);
        return result;
    }
    Importer importer(reader, options, out);
    if (!importer.plan(&result))
        return result;
    const QString reportPath =
        options.reportPath.isEmpty() ? freeName(newPath + QStringLiteral(".rejected.txt")) : options.reportPath;
    bool reportWritten = false;
    QString error;
    const bool ok = db::createCityDatabase(newPath, [&](QSqlDatabase &db, QString *why) {
        if (!importer.copy(db, &result, why) || !db::ensureMapExtras(db, why))
            return false;
        // Before the commit: the rows are kept in the report or not at all.
        reportWritten = result.rejected > 0;
        return importer.writeReport(reportPath, newPath, why);
    }, &error);
    if (!ok) {
        if (reportWritten)
            QFile::remove(reportPath);
        result.error = error;
        result.rejected = 0;
        return result;
    }
    if (result.rejected > 0)
        result.reportPath = reportPath;
    result.ok = true;
    return result;
}

ImportResult convertAccessFile(const QString &oldPath, const QString &newPath, const OpenOptions &open,
                               const ImportOptions &options, const Output &out)
{
    ImportResult result;
    if (QFileInfo::exists(newPath) || QFileInfo(newPath).isSymLink()) {
        result.error = QStringLiteral("%1 exists already, not overwritten").arg(newPath);
        return result;
    }
    QString error;
    const std::unique_ptr<AccessFile> file = AccessFile::open(oldPath, open, &error);
    if (!file) {
        result.error = QStringLiteral("%1: %2").arg(oldPath, error);
        return result;
    }
    if (file->passwordSet()) {
        // The owner protected this file; a copy without the protection is not
        // ours to make.
        result.error = QStringLiteral("%1: the file is protected by a database password; remove the password in "
                                      "Access and convert it again")
                           .arg(oldPath);
        return result;
    }
    if (out)
        out(QStringLiteral("reading %1 (%2)").arg(oldPath, formatName(file->format())));
    return importCity(*file, newPath, options, out);
}

} // namespace accessdb
