#pragma once
// Searching a text in every field of every category's records (a phone
// number, an address). The text is matched literally, as the finder matches
// names: quotes, percent signs, underscores and asterisks are themselves,
// and the Latin letters A-Z match without regard to case; every other
// character matches only itself. The record number 编号 is not searched:
// the database gives it, nobody types it.

#include "data/Catalogue.h"
#include "data/SqlDialect.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace exchange {

struct SearchHit
{
    const data::Category *category = nullptr;
    QString name;       // the record's name column
    QStringList fields; // the columns that hold the text, in the table's order
    QString value;      // the first of them's value
};

// Whether `haystack` holds `needle` by the search's rule.
bool containsLiteral(QStringView haystack, QStringView needle);

// The columns the search reads in a category: all but the record number.
QStringList searchedColumns(const data::Category &c);

// How the database tests a value: a text with the letters A-Z goes through
// a LIKE that folds just those letters (as a pattern that matches the text
// literally); any other text through the plain literal test (instr() on the
// file). See data::SqlDialect::matchesFolded and holdsText.
enum class Test { Instr, Like };
Test testFor(const QString &text);
// The value bound for each searched column.
QString boundText(const QString &text, Test test);

// The statement that finds a category's records holding the text: one
// bound value per searched column.
QString searchStatement(const data::SqlDialect &d, const data::Category &c, Test test);

// Every record holding `text`, category by category in catalogue order,
// records by number. Empty text finds nothing. False with the reason when
// the database refuses.
bool searchRecords(const QSqlDatabase &db, const QString &text, QList<SearchHit> *hits, QString *error);

// The indexes of the category's items that carry the name (tblMap), in
// increasing order; CtlNames of another category or without an index are
// left out.
bool itemIndexesFor(const QSqlDatabase &db, const data::Category &c, const QString &name, QList<int> *indexes,
                    QString *error);

} // namespace exchange
