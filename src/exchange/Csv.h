#pragma once
// Comma-separated text as spreadsheet programs read and write it.
//
// Written: UTF-8 with a byte-order mark (so spreadsheet programs show the
// Chinese correctly), every record ending in CRLF, RFC 4180 quoting: a field
// holding a comma, a quote, CR or LF is put in quotes with each quote
// doubled; other fields stand as they are.
//
// Read: UTF-8 with or without the mark, else GBK; comma or semicolon as the
// separator (whichever the first record holds more of); records ending in
// CRLF, LF or CR; quoted fields may hold separators, doubled quotes and line
// breaks.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace exchange {

inline const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// One record, its fields RFC 4180-quoted where needed, ending in CRLF, UTF-8.
QByteArray csvRecord(const QStringList &fields);

struct DecodedText
{
    QString text;
    QString encoding; // "UTF-8" or "GBK", as the preview names it
};

// The file's text: UTF-8 when it starts with the mark or is valid UTF-8,
// else GBK; nullopt when it is neither.
std::optional<DecodedText> decodeCsv(const QByteArray &bytes);

// ';' when the first record holds more semicolons than commas (outside
// quotes), else ','.
QChar detectSeparator(QStringView text);

struct CsvRecord
{
    int line = 0;              // the line of the file the record starts on, from 1
    QStringList fields;
    bool unterminated = false; // a quote opened in it is never closed
};

// The records of the text; lines that hold nothing are left out.
QList<CsvRecord> parseCsv(QStringView text, QChar separator);

} // namespace exchange
