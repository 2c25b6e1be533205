/*
 * Finds records by running one statement per category and then testing the returned values again
 * in memory, because a matching row does not say which column matched. The choice made by testFor
 * has to reach both searchStatement and boundText, since a LIKE needs a pattern and the plain test
 * the bare text. The list from searchedColumns fixes the order of the selected columns, the bound
 * values and the result positions at once. itemIndexesFor leads from a record's name to its items
 * on the map.
 */
#include "RecordSearch.h"

#include "app/CityDatabase.h"
#include "data/MapItemId.h"
#include "db/Connection.h"
#include "exchange/Headings.h"

#include <QSqlQuery>
#include <algorithm>

namespace exchange {
namespace {

bool isAsciiLetter(QChar ch)
{
    const char16_t u = ch.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

// The letters A-Z made small; nothing else changes. SQLite's LIKE folds
// the same letters and no others.
QString asciiLower(QStringView text)
{
    QString out = text.toString();
    for (QChar &ch : out) {
        if (ch.unicode() >= u'A' && ch.unicode() <= u'Z')
            ch = QChar(ch.unicode() + (u'a' - u'A'));
    }
    return out;
}

} // namespace

bool containsLiteral(QStringView haystack, QStringView needle)
{
    // Without a letter in the needle, folding cannot change the outcome, so the two copies are
    // saved. An empty needle also ends here and counts as contained.
    if (std::none_of(needle.begin(), needle.end(), isAsciiLetter))
        return haystack.contains(needle);
    return asciiLower(haystack).contains(asciiLower(needle));
}

Test testFor(const QString &text)
{
    return std::any_of(text.begin(), text.end(), isAsciiLetter) ? Test::Like : Test::Instr;
}

QStringList searchedColumns(const data::Category &c)
{
    QStringList columns = c.columns;
    columns.removeAll(heading::recordNumber);
    return columns;
}

QString searchStatement(const data::SqlDialect &d, const data::Category &c, Test test)
{
    QStringList selected;
    QStringList tests;
    for (const QString &column : searchedColumns(c)) {
        selected << d.quoted(column);
        tests << (test == Test::Like ? d.matchesFolded(d.quoted(column)) : d.holdsText(d.quoted(column)));
    }
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4")
        .arg(selected.join(QStringLiteral(", ")), d.quoted(c.caption), tests.join(QStringLiteral(" OR ")),
             d.quoted(heading::recordNumber));
}

// For a LIKE, a_5% becomes %a\_5\%%: the outer percent signs match anything around the text, the
// escaped ones only themselves. A backslash is escaped too, or it would act on the character after
// it.
QString boundText(const QString &text, Test test)
{
    if (test == Test::Instr)
        return text;
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += QLatin1Char('%');
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
            escaped += QLatin1Char('\\');
        escaped += ch;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

bool searchRecords(const QSqlDatabase &db, const QString &text, QList<SearchHit> *hits, QString *error)
{
    hits->clear();
    // Empty text is contained in any text and would list whole tables.
    if (text.isEmpty())
        return true;
    const Test test = testFor(text);
    const QString bound = boundText(text, test);
    for (const data::Category &c : data::categories()) {
        const QStringList columns = searchedColumns(c);
        const int nameAt = int(columns.indexOf(c.nameColumn));
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(searchStatement(db::dialectOf(db), c, test));
        for (qsizetype i = 0; i < columns.size(); ++i)
            q.addBindValue(bound);
        if (!q.exec()) {
            *error = db::describeFailure(db, q.lastError());
            return false;
        }
        while (q.next()) {
            // The hit points at the catalogue's entry, which has to outlive it.
            SearchHit hit{&c, q.value(nameAt).toString(), {}, {}};
            for (int i = 0; i < columns.size(); ++i) {
                const QString value = q.value(i).toString();
                if (!containsLiteral(value, text))
                    continue;
                if (hit.fields.isEmpty())
                    hit.value = value;
                hit.fields << columns[i];
            }
            *hits << std::move(hit);
        }
        // next() returns false at the end and on an error alike; lastError() tells a broken read
        // from a complete one. Hits found before the failure stay in the list.
        if (q.lastError().isValid()) {
            *error = db::describeFailure(db, q.lastError());
            return false;
        }
    }
    return true;
}

bool itemIndexesFor(const QSqlDatabase &db, const data::Category &c, const QString &name, QList<int> *indexes,
                    QString *error)
{
    indexes->clear();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT CtlName FROM tblMap WHERE ItemName = ?"));
    q.addBindValue(name);
    if (!q.exec()) {
        *error = db::describeFailure(db, q.lastError());
        return false;
    }
    while (q.next()) {
        const auto parts = data::splitCtlName(q.value(0).toString());
        // Items of different categories can carry the same name. The comparison is by address, so
        // c has to be the catalogue's own entry; a copy would match nothing.
        if (!parts || parts->category != &c)
            continue;
        if (const auto index = data::parseIndex(parts->remainder))
            *indexes << *index;
    }
    std::sort(indexes->begin(), indexes->end());
    return true;
}

} // namespace exchange
