#pragma once
// What the converter needs of an Access-format (Jet/ACE) database: its
// tables, their columns with types, and their rows as typed values. The
// file-backed reader lives in AccessFile.h; tests feed the converter an
// in-memory one.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace accessdb {

// The kinds of values an Access table holds, as far as the city data needs
// them apart.
enum class Kind {
    Null,
    Text,     // Text, Memo, Hyperlink, GUID
    Integer,  // Byte, Integer, Long Integer
    Single,   // Single (tblMap's positions)
    Double,   // Double
    Currency, // Currency: exact, in ten-thousandths
    Decimal,  // Decimal: exact, kept as its decimal text
    DateTime, // Date/Time
    Boolean,  // Yes/No
    Binary,   // Binary, OLE Object
};

class Value
{
public:
    Value() = default; // null
    static Value text(const QString &s) { return Value(Kind::Text, s); }
    static Value integer(qint64 v) { return Value(Kind::Integer, v); }
    static Value single(float v) { return Value(Kind::Single, v); }
    static Value real(double v) { return Value(Kind::Double, v); }
    // `tenThousandths` is the amount times 10,000, as the file stores it.
    static Value currency(qint64 tenThousandths) { return Value(Kind::Currency, tenThousandths); }
    static Value decimal(const QString &digits) { return Value(Kind::Decimal, digits); }
    static Value dateTime(const QDateTime &t) { return Value(Kind::DateTime, t); }
    static Value boolean(bool v) { return Value(Kind::Boolean, v); }
    static Value binary(const QByteArray &b) { return Value(Kind::Binary, b); }

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    const QVariant &raw() const { return m_value; }

    // The value as text, the way a text box would show it: numbers in the
    // shortest form that reads back the same (a Single as a Single), currency
    // and decimals exactly, dates as yyyy-MM-dd with the time when there is
    // one, yes/no as True/False, binary data in hexadecimal. Empty for null.
    QString toText() const;
    // The value as a number, when it is one or is text that reads as one.
    // Singles come back as the double that prints like the Single.
    std::optional<double> toNumber() const;
    // The value as a whole number, when it is one (or text/number that is one).
    std::optional<qint64> toInteger() const;

    bool operator==(const Value &o) const { return m_kind == o.m_kind && m_value == o.m_value; }

private:
    Value(Kind k, QVariant v) : m_kind(k), m_value(std::move(v)) {}
    Kind m_kind = Kind::Null;
    QVariant m_value;
};

using Row = QList<Value>;

struct Column
{
    QString name;
    Kind kind = Kind::Text; // the declared type; a value is of this kind or null
};

struct Table
{
    QString name;
    QList<Column> columns;
    qint64 rowCount = -1; // as the file records it; -1 when unknown
};

class Reader
{
public:
    virtual ~Reader() = default;
    // The user tables (system tables left out), in the file's order.
    virtual QList<Table> tables() const = 0;
    // Calls `row` for every row of the table, in the file's order, with one
    // value per column of tables(). Stops early, and returns true, when
    // `row` returns false. False with `error` set when the table cannot be
    // read whole (an unknown table, a damaged file).
    virtual bool readRows(const QString &table, const std::function<bool(const Row &)> &row, QString *error) = 0;
};

} // namespace accessdb
