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
#include <memory>
#include <optional>

class QCryptographicHash;
class QIODevice;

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

// An encoding the import reads, as found in a file: its name as the
// preview gives it, and the bytes of its mark before the text.
struct CsvEncoding
{
    enum Kind { Utf8, Utf16LE, Utf16BE, Gbk };
    Kind kind = Utf8;
    QString name; // "UTF-8", "UTF-16LE", "UTF-16BE" or "GBK"
    qint64 skip = 0;
};

struct DecodedText
{
    QString text;
    QString encoding; // "UTF-8", "UTF-16LE", "UTF-16BE" or "GBK", as the preview names it
};

// The file's text: by its byte-order mark (UTF-8, UTF-16LE, UTF-16BE), else
// UTF-8 when it is valid UTF-8, else GBK. Nullopt for anything else, with
// the reason in Chinese in `refusal` (the encoding named when it is known).
std::optional<DecodedText> decodeCsv(const QByteArray &bytes, QString *refusal = nullptr);
// The same for a file of any size, read in pieces from the device (open,
// seekable), which is left at the start of the text.
std::optional<CsvEncoding> detectCsvEncoding(QIODevice *device, QString *refusal = nullptr);

// ';' when the first record holds more semicolons than commas (outside
// quotes), else ','.
QChar detectSeparator(QStringView text);

struct CsvRecord
{
    int line = 0;              // the line of the file the record starts on, from 1
    QStringList fields;
    bool unterminated = false; // a quote opened in it is never closed
    bool quoted = false;       // a field of it was in quotes
    bool tooLong = false;      // longer than CsvReader::kMaxRecordChars: neither it nor what follows is read
};

// The records of the text, their fields unguarded (unguardFormula); lines
// that hold nothing are left out.
QList<CsvRecord> parseCsv(QStringView text, QChar separator);

class CsvDecoder;

// A CSV file read record by record as parseCsv() reads a text, in bounded
// memory: a megabyte of the file at a time, so that a file of any size can
// be checked and then imported without being held.
class CsvReader
{
public:
    // No record is longer than this many characters: a quote never closed
    // would otherwise make the rest of the file one record.
    static constexpr qsizetype kMaxRecordChars = 1 << 20;

    explicit CsvReader(QIODevice *device); // open for reading and seekable
    ~CsvReader();

    // Finds the encoding (a pass over the whole file, as decodeCsv()) and
    // the separator; false with the refusal in Chinese.
    bool start(QString *refusal);
    // The next record that holds anything; false at the end of the file or
    // when it cannot be read (error() is then not empty).
    bool next(CsvRecord *record);
    // Back to the first record.
    bool restart();

    QString encoding() const { return m_encoding.name; }
    QChar separator() const { return m_separator; }
    QString error() const { return m_error; }
    qint64 bytesRead() const { return m_bytesRead; }
    // SHA-256 of the file's bytes, once next() has read to the end.
    QByteArray fingerprint() const { return m_fingerprint; }

private:
    bool fill();

    QIODevice *m_device;
    CsvEncoding m_encoding;
    QChar m_separator = QLatin1Char(',');
    std::unique_ptr<CsvDecoder> m_decoder;
    std::unique_ptr<QCryptographicHash> m_hash;
    QString m_text;     // decoded, not yet parsed from m_pos on
    qsizetype m_pos = 0;
    int m_line = 1;
    bool m_atEnd = false; // the last piece of the file is read
    bool m_done = false;
    qint64 m_bytesRead = 0;
    QString m_error;
    QByteArray m_fingerprint;
};

} // namespace exchange
