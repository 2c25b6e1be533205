#include "Csv.h"

#include <QStringDecoder>

namespace exchange {

QByteArray csvRecord(const QStringList &fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        const QString &f = fields[i];
        const bool quote = f.contains(QLatin1Char(',')) || f.contains(QLatin1Char('"')) ||
                           f.contains(QLatin1Char('\r')) || f.contains(QLatin1Char('\n'));
        if (!quote) {
            line += f;
            continue;
        }
        QString doubled = f;
        doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
        line += QLatin1Char('"') + doubled + QLatin1Char('"');
    }
    line += QLatin1String("\r\n");
    return line.toUtf8();
}

std::optional<DecodedText> decodeCsv(const QByteArray &bytes)
{
    const bool marked = bytes.startsWith(kUtf8Bom);
    {
        // Stateless: a sequence cut short at the end is an error, not dropped.
        QStringDecoder utf8(QStringConverter::Utf8,
                            QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        QString text = utf8.decode(marked ? bytes.mid(kUtf8Bom.size()) : bytes);
        if (!utf8.hasError())
            return DecodedText{std::move(text), QStringLiteral("UTF-8")};
    }
    // A file that says it is UTF-8 is not read as anything else.
    if (marked)
        return std::nullopt;
    QStringDecoder gbk("GBK", QStringConverter::Flag::Stateless);
    if (!gbk.isValid())
        return std::nullopt;
    QString text = gbk.decode(bytes);
    if (gbk.hasError() || text.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    return DecodedText{std::move(text), QStringLiteral("GBK")};
}

QChar detectSeparator(QStringView text)
{
    int commas = 0;
    int semicolons = 0;
    bool quoted = false;
    for (const QChar ch : text) {
        if (ch == QLatin1Char('"'))
            quoted = !quoted; // a doubled quote toggles twice
        else if (quoted)
            continue;
        else if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n'))
            break;
        else if (ch == QLatin1Char(','))
            ++commas;
        else if (ch == QLatin1Char(';'))
            ++semicolons;
    }
    return semicolons > commas ? QLatin1Char(';') : QLatin1Char(',');
}

namespace {

// Reads the text record by record, counting lines as it goes.
class Parser
{
public:
    Parser(QStringView text, QChar separator) : m_text(text), m_sep(separator) {}

    bool atEnd() const { return m_pos >= m_text.size(); }

    CsvRecord next()
    {
        CsvRecord record;
        record.line = m_line;
        QString field;
        bool fieldStart = true;
        while (!atEnd()) {
            const QChar ch = m_text[m_pos];
            if (fieldStart && ch == QLatin1Char('"')) {
                fieldStart = false;
                if (!readQuoted(&field))
                    record.unterminated = true;
                continue;
            }
            fieldStart = false;
            if (ch == m_sep) {
                record.fields << field;
                field.clear();
                fieldStart = true;
                ++m_pos;
            } else if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
                skipLineEnd();
                break;
            } else {
                field += ch;
                ++m_pos;
            }
        }
        record.fields << field;
        return record;
    }

private:
    // A CR, an LF or a CRLF at the position.
    QStringView lineEndAt() const
    {
        if (m_text[m_pos] == QLatin1Char('\r') && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == QLatin1Char('\n'))
            return m_text.mid(m_pos, 2);
        return m_text.mid(m_pos, 1);
    }

    void skipLineEnd()
    {
        m_pos += lineEndAt().size();
        ++m_line;
    }

    // From an opening quote to its closing quote; line breaks inside are
    // part of the value. Whatever follows the closing quote up to the next
    // separator is kept too, as spreadsheet programs do. False when the
    // text ends inside the quotes.
    bool readQuoted(QString *field)
    {
        ++m_pos;
        while (!atEnd()) {
            const QChar ch = m_text[m_pos];
            if (ch == QLatin1Char('"')) {
                if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == QLatin1Char('"')) {
                    *field += ch;
                    m_pos += 2;
                    continue;
                }
                ++m_pos;
                return true;
            }
            if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
                *field += lineEndAt();
                skipLineEnd();
                continue;
            }
            *field += ch;
            ++m_pos;
        }
        return false;
    }

    QStringView m_text;
    QChar m_sep;
    qsizetype m_pos = 0;
    int m_line = 1;
};

} // namespace

QList<CsvRecord> parseCsv(QStringView text, QChar separator)
{
    QList<CsvRecord> records;
    Parser parser(text, separator);
    while (!parser.atEnd()) {
        CsvRecord record = parser.next();
        if (record.fields.size() == 1 && record.fields.front().isEmpty() && !record.unterminated)
            continue;
        records << std::move(record);
    }
    return records;
}

} // namespace exchange
