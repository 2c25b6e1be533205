#include "Csv.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace exchange {

namespace {

bool startsFormula(QChar c)
{
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
           c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

// Whether the text, past any apostrophes it starts with, starts as a
// formula does: a guarded cell is one apostrophe more of such a text.
bool formulaPastApostrophes(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char('\''))
        ++i;
    return i < text.size() && startsFormula(text[i]);
}

bool needsQuotes(QStringView f)
{
    for (const QChar c : f) {
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n') ||
            c == QLatin1Char(';'))
            return true;
    }
    return false;
}

} // namespace

QString guardFormula(const QString &text)
{
    return formulaPastApostrophes(text) ? QLatin1Char('\'') + text : text;
}

QString unguardFormula(const QString &cell)
{
    return cell.startsWith(QLatin1Char('\'')) && formulaPastApostrophes(cell) ? cell.mid(1) : cell;
}

void CsvLine::add(QStringView text, bool guard)
{
    if (m_fields++ > 0)
        m_bytes += ',';
    const bool quoted = needsQuotes(text);
    if (quoted)
        m_bytes += '"';
    if (guard && formulaPastApostrophes(text))
        m_bytes += '\'';
    for (qsizetype from = 0;;) {
        const qsizetype quote = quoted ? text.indexOf(QLatin1Char('"'), from) : -1;
        const QStringView piece = text.sliced(from, (quote < 0 ? text.size() : quote) - from);
        const qsizetype at = m_bytes.size();
        m_bytes.resize(at + m_utf8.requiredSpace(piece.size()));
        m_bytes.truncate(m_utf8.appendToBuffer(m_bytes.data() + at, piece) - m_bytes.constData());
        if (quote < 0)
            break;
        m_bytes += "\"\"";
        from = quote + 1;
    }
    if (quoted)
        m_bytes += '"';
    m_lastEmpty = text.isEmpty() && !quoted;
}

const QByteArray &CsvLine::end()
{
    // A record of one empty field would be an empty line, which readers
    // take for no record at all.
    if (m_fields == 1 && m_lastEmpty)
        m_bytes += "\"\"";
    m_bytes += "\r\n";
    return m_bytes;
}

void CsvLine::clear()
{
    m_bytes.resize(0);
    m_fields = 0;
    m_lastEmpty = false;
}

QByteArray csvRecord(const QStringList &fields)
{
    CsvLine line;
    for (const QString &f : fields)
        line.add(f);
    return line.end();
}

namespace {

// The bytes of a GBK text, by the code page's own rule: a byte below 0x80
// alone, 0x80 alone (the euro sign of code page 936), or a lead byte
// 0x81-0xFE with a trail byte 0x40-0xFE other than 0x7F. Decoders take
// other bytes too, as characters of the private use area.
bool isGbk(const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b <= 0x80)
            continue;
        if (b == 0xFF || i + 1 >= bytes.size())
            return false;
        const auto t = static_cast<unsigned char>(bytes[++i]);
        if (t < 0x40 || t == 0x7F || t == 0xFF)
            return false;
    }
    return true;
}

bool hasPrivateUse(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF)
            return true;
    }
    return false;
}

// Text in UTF-16 without a mark: every other byte of ASCII text is zero.
std::optional<QString> unmarkedUtf16(const QByteArray &bytes)
{
    const qsizetype n = qMin<qsizetype>(bytes.size(), 4096) & ~qsizetype(1);
    if (n < 4)
        return std::nullopt;
    qsizetype evenZero = 0;
    qsizetype oddZero = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        evenZero += bytes[i] == '\0';
        oddZero += bytes[i + 1] == '\0';
    }
    const qsizetype half = n / 2;
    if (oddZero * 3 > half && evenZero * 10 < half)
        return QStringLiteral("UTF-16LE");
    if (evenZero * 3 > half && oddZero * 10 < half)
        return QStringLiteral("UTF-16BE");
    return std::nullopt;
}

std::optional<DecodedText> decodeStrictly(QStringConverter::Encoding encoding, const QByteArray &bytes,
                                          const QString &name)
{
    // A last odd byte of UTF-16 is dropped by the decoder without an error.
    const bool wide = encoding == QStringConverter::Utf16LE || encoding == QStringConverter::Utf16BE;
    if (wide && bytes.size() % 2 != 0)
        return std::nullopt;
    // Stateless: a sequence cut short at the end is an error, not dropped.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return DecodedText{std::move(text), name};
}

} // namespace

std::optional<DecodedText> decodeCsv(const QByteArray &bytes, QString *refusal)
{
    const auto refuse = [refusal](const QString &why) -> std::optional<DecodedText> {
        if (refusal)
            *refusal = why;
        return std::nullopt;
    };
    const QString saveAs = QStringLiteral("请另存为 UTF-8 或 GBK 编码的 CSV 文件。");
    // Marks of encodings that are not read, named so that the clerk knows
    // what the file is.
    if (bytes.startsWith(QByteArrayLiteral("\xFF\xFE\x00\x00")) || bytes.startsWith(QByteArrayLiteral("\x00\x00\xFE\xFF")))
        return refuse(QStringLiteral("文件的编码是 UTF-32，不能导入；") + saveAs);
    if (bytes.startsWith(QByteArrayLiteral("\x84\x31\x95\x33")))
        return refuse(QStringLiteral("文件的编码是 GB18030，不能导入；") + saveAs);
    const struct
    {
        QByteArray mark;
        QStringConverter::Encoding encoding;
        QString name;
    } marked[] = {{kUtf8Bom, QStringConverter::Utf8, QStringLiteral("UTF-8")},
                  {QByteArrayLiteral("\xFF\xFE"), QStringConverter::Utf16LE, QStringLiteral("UTF-16LE")},
                  {QByteArrayLiteral("\xFE\xFF"), QStringConverter::Utf16BE, QStringLiteral("UTF-16BE")}};
    for (const auto &m : marked) {
        if (!bytes.startsWith(m.mark))
            continue;
        // A file that says what it is is not read as anything else.
        if (auto text = decodeStrictly(m.encoding, bytes.mid(m.mark.size()), m.name))
            return text;
        return refuse(QStringLiteral("文件开头标明编码是 %1，但内容不是 %1，无法读取。").arg(m.name));
    }
    // ASCII in UTF-16 is valid UTF-8 too, with a zero byte for every letter.
    if (const auto utf16 = unmarkedUtf16(bytes))
        return refuse(QStringLiteral("文件像是没有字节顺序标记的 %1 编码，不能导入；").arg(*utf16) + saveAs);
    if (auto text = decodeStrictly(QStringConverter::Utf8, bytes, QStringLiteral("UTF-8")))
        return text;
    const QString neither = QStringLiteral("文件的编码既不是 UTF-8 也不是 GBK，无法读取。");
    QStringDecoder gbk("GBK", QStringConverter::Flag::Stateless);
    if (!gbk.isValid() || !isGbk(bytes))
        return refuse(neither);
    QString text = gbk.decode(bytes);
    if (gbk.hasError() || text.contains(QChar::ReplacementCharacter) || hasPrivateUse(text))
        return refuse(neither);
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
                record.quoted = true;
                if (!readQuoted(&field))
                    record.unterminated = true;
                continue;
            }
            fieldStart = false;
            if (ch == m_sep) {
                record.fields << unguardFormula(field);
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
        record.fields << unguardFormula(field);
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
        if (record.fields.size() == 1 && record.fields.front().isEmpty() && !record.quoted && !record.unterminated)
            continue; // an empty line
        records << std::move(record);
    }
    return records;
}

} // namespace exchange
