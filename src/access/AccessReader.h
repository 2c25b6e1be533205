#pragma once
// What the converter needs of an Access-format (Jet/ACE) database: its
// tables, their columns with types, and their rows as typed values. The
// file is read in a process of its own (ReaderProcess.h runs
// cityinfo-access-reader, which holds the library); tests also feed the
// converter an in-memory reader.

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
    Integer,  // Byte, Integer, Long Integer, Large Number
    Single,   // Single (tblMap's positions)
    Double,   // Double
    Currency, // Currency: exact, in ten-thousandths
    Decimal,  // Decimal: exact, kept as its decimal text
    DateTime, // Date/Time
    Boolean,  // Yes/No
    Binary,   // Binary, OLE Object
    DateTimeExtended, // Date/Time Extended: kept as "yyyy-MM-ddTHH:mm:ss.fffffff"
    Unsupported,      // a type the reader does not know; its values read as null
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
    // `iso` is "yyyy-MM-ddTHH:mm:ss.fffffff", the fraction in 100 ns steps.
    static Value dateTimeExtended(const QString &iso) { return Value(Kind::DateTimeExtended, iso); }

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    const QVariant &raw() const { return m_value; }

    // The value as text, the way a text box would show it: numbers in the
    // shortest form that reads back the same (a Single as a Single), currency
    // and decimals exactly, dates as yyyy-MM-dd with the time when there is
    // one (an extended date with as many decimals as it needs), yes/no as
    // True/False, binary data in hexadecimal. Empty for null.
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

// Why a file could not be converted, as far as a caller words it
// differently: the start-up conversion names each in Chinese.
enum class Failure {
    None,
    NotAccess,         // no Access file at all
    Encrypted,         // encrypted (Office encryption, or an encrypted compound document)
    Password,          // protected by a database password
    Damaged,           // cut short, or its structure cannot be read
    MissingTables,     // not a city database: city tables missing
    UnsupportedColumn, // a city column of a type the reader does not know
    CodePage,          // the code page asked for is unknown
    Exists,            // the new file's name is taken
    Busy,              // another conversion is writing the same file
    Write,             // the new file could not be written
    DiskFull,          // ... because the disk (or the file size limit) is full
    ReadOnly,          // ... because the folder cannot be written
    ReaderCrashed,     // the reader process died
    ReaderTimedOut,    // the reader process made no progress within the time limit
    ReaderMemory,      // the reader process needed more memory than allowed
    ReaderMissing,     // the reader program cannot be started
    Cancelled,         // the caller stopped it
};
// A stable name for the failure (the machine-readable output of
// cityinfo-import), and back.
QString failureName(Failure f);
Failure failureFromName(const QString &name);

struct Column
{
    QString name;
    Kind kind = Kind::Text; // the declared type; a value is of this kind or null
    // For Kind::Unsupported: the file's type number, and what is unknown.
    int typeNumber = 0;
    QString unsupported;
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
    // value per column of tables(). `damage` is empty for a sound row; for a
    // row the file shows to be damaged it says where (the values are then
    // what could be read, the rest null). Stops early, and returns true,
    // when `row` returns false. False with `error` set when the table cannot
    // be read whole (an unknown table, lost pages, the reader stopped).
    using RowFn = std::function<bool(const Row &row, const QString &damage)>;
    virtual bool readRows(const QString &table, const RowFn &row, QString *error) = 0;
};

} // namespace accessdb
