#pragma once
// Comma-separated text as spreadsheet programs read and write it.
//
// Written: UTF-8 with a byte-order mark (so spreadsheet programs show the
// Chinese correctly), every record ending in CRLF, RFC 4180 quoting: a field
// holding a comma, a semicolon (the other separator readers take), a quote,
// CR or LF is put in quotes with each quote doubled; other fields stand as
// they are; a record of one empty field is written "". A text cell that a
// spreadsheet would run as a formula gets a leading apostrophe (OWASP's
// guard against CSV injection), which the reading takes off again.
//
// Read: UTF-8 with or without the mark, UTF-16 with its mark, else GBK;
// other encodings are refused by name; comma or semicolon as the separator
// (whichever the first record holds more of); records ending in CRLF, LF or
// CR; quoted fields may hold separators, doubled quotes and line breaks.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringEncoder>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace exchange {

inline const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// One record, its fields RFC 4180-quoted where needed, ending in CRLF, UTF-8.
QByteArray csvRecord(const QStringList &fields);

// A record put together field by field, straight into its bytes.
class CsvLine
{
public:
    // With `guard`, a text that would run as a formula is guarded as
    // guardFormula() does.
    void add(QStringView text, bool guard = false);
    // The record with its line end.
    const QByteArray &end();
    // Empty again, for the next record (its memory is kept).
    void clear();

private:
    QByteArray m_bytes;
    QStringEncoder m_utf8{QStringConverter::Utf8};
    qsizetype m_fields = 0;
    bool m_lastEmpty = false;
};

// A text cell as written: with an apostrophe before it when it starts with
// =, +, -, @, a tab or a CR (past any apostrophes of its own), so that a
// spreadsheet shows it as text instead of running it.
QString guardFormula(const QString &text);
// The text of a cell so guarded: one leading apostrophe fewer.
QString unguardFormula(const QString &cell);

struct DecodedText
{
    QString text;
    QString encoding; // "UTF-8", "UTF-16LE", "UTF-16BE" or "GBK", as the preview names it
};

// The file's text: by its byte-order mark (UTF-8, UTF-16LE, UTF-16BE), else
// UTF-8 when it is valid UTF-8, else GBK. Nullopt for anything else, with
// the reason in Chinese in `refusal` (the encoding named when it is known).
std::optional<DecodedText> decodeCsv(const QByteArray &bytes, QString *refusal = nullptr);

// ';' when the first record holds more semicolons than commas (outside
// quotes), else ','.
QChar detectSeparator(QStringView text);

struct CsvRecord
{
    int line = 0;              // the line of the file the record starts on, from 1
    QStringList fields;
    bool unterminated = false; // a quote opened in it is never closed
    bool quoted = false;       // a field of it was in quotes
};

// The records of the text, their fields unguarded (unguardFormula); lines
// that hold nothing are left out.
QList<CsvRecord> parseCsv(QStringView text, QChar separator);

} // namespace exchange
