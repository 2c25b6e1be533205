#include "Csv.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QIODevice>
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

constexpr qint64 kChunk = 1 << 20;

} // namespace

// Decodes the bytes piece by piece, each piece cut where a character ends,
// so that a file is read in bounded memory and a character cut short is
// an error wherever it stands.
class CsvDecoder
{
public:
    explicit CsvDecoder(const CsvEncoding &encoding)
        : m_kind(encoding.kind),
          m_decoder(m_kind == CsvEncoding::Gbk ? QStringDecoder("GBK", flags())
                                               : QStringDecoder(qtEncoding(m_kind), flags()))
    {
    }

    // The text of `bytes` up to the last character that ends in them, the
    // rest kept for the next call; with `last` every byte must be used.
    // False when the bytes are not of the encoding.
    bool decode(const QByteArray &bytes, bool last, QString *text)
    {
        m_held += bytes;
        qsizetype cut = last ? m_held.size() : boundary();
        if (m_kind == CsvEncoding::Gbk && !gbkUpTo(&cut, last))
            return false;
        if (last && (m_kind == CsvEncoding::Utf16LE || m_kind == CsvEncoding::Utf16BE) && m_held.size() % 2 != 0)
            return false; // a last odd byte of UTF-16 is dropped by the decoder without an error
        const QString piece = m_decoder.decode(QByteArrayView(m_held).first(cut));
        m_held.remove(0, cut);
        if (m_decoder.hasError())
            return false;
        if (m_kind == CsvEncoding::Gbk && (piece.contains(QChar::ReplacementCharacter) || hasPrivateUse(piece)))
            return false;
        *text += piece;
        return true;
    }

private:
    static QStringConverter::Flags flags()
    {
        // Stateless: a sequence cut short is an error, not dropped; the
        // pieces are cut where characters end.
        return QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
    }
    static QStringConverter::Encoding qtEncoding(CsvEncoding::Kind kind)
    {
        switch (kind) {
        case CsvEncoding::Utf16LE:
            return QStringConverter::Utf16LE;
        case CsvEncoding::Utf16BE:
            return QStringConverter::Utf16BE;
        default:
            return QStringConverter::Utf8;
        }
    }

    // Where the last whole character of the held bytes ends.
    qsizetype boundary() const
    {
        const auto byte = [this](qsizetype i) { return static_cast<unsigned char>(m_held[i]); };
        const qsizetype n = m_held.size();
        switch (m_kind) {
        case CsvEncoding::Utf8: {
            qsizetype lead = n - 1;
            while (lead >= 0 && n - lead < 4 && (byte(lead) & 0xC0) == 0x80)
                --lead;
            if (lead < 0 || byte(lead) < 0xC0)
                return n;
            const qsizetype length = byte(lead) >= 0xF0 ? 4 : byte(lead) >= 0xE0 ? 3 : 2;
            return lead + length > n ? lead : n;
        }
        case CsvEncoding::Utf16LE:
        case CsvEncoding::Utf16BE: {
            const qsizetype even = n & ~qsizetype(1);
            if (even < 2)
                return even;
            const unsigned high = m_kind == CsvEncoding::Utf16LE ? byte(even - 1) : byte(even - 2);
            return high >= 0xD8 && high <= 0xDB ? even - 2 : even; // a pair's first half waits for its second
        }
        case CsvEncoding::Gbk:
            return n; // gbkUpTo() finds it
        }
        return n;
    }

    // The bytes of a GBK text, by the code page's own rule: a byte below
    // 0x80 alone, 0x80 alone (the euro sign of code page 936), or a lead
    // byte 0x81-0xFE with a trail byte 0x40-0xFE other than 0x7F. Decoders
    // take other bytes too, as characters of the private use area.
    // Moves `cut` back to where the last whole character ends.
    bool gbkUpTo(qsizetype *cut, bool last) const
    {
        qsizetype i = 0;
        const qsizetype n = m_held.size();
        while (i < n) {
            const auto b = static_cast<unsigned char>(m_held[i]);
            if (b <= 0x80) {
                ++i;
                continue;
            }
            if (b == 0xFF)
                return false;
            if (i + 1 >= n) {
                if (last)
                    return false;
                break;
            }
            const auto t = static_cast<unsigned char>(m_held[i + 1]);
            if (t < 0x40 || t == 0x7F || t == 0xFF)
                return false;
            i += 2;
        }
        *cut = i;
        return true;
    }

    CsvEncoding::Kind m_kind;
    QStringDecoder m_decoder;
    QByteArray m_held;
};

namespace {

// Whether the whole of the device, from `skip` on, is text of the encoding.
bool readsAs(QIODevice *device, const CsvEncoding &encoding)
{
    CsvDecoder decoder(encoding);
    if (!device->seek(encoding.skip))
        return false;
    QString text;
    for (;;) {
        const QByteArray bytes = device->read(kChunk);
        const bool last = bytes.size() < kChunk;
        text.clear();
        if (!decoder.decode(bytes, last, &text))
            return false;
        if (last)
            return true;
    }
}

} // namespace

std::optional<CsvEncoding> detectCsvEncoding(QIODevice *device, QString *refusal)
{
    const auto refuse = [refusal](const QString &why) -> std::optional<CsvEncoding> {
        if (refusal)
            *refusal = why;
        return std::nullopt;
    };
    const auto found = [device](const CsvEncoding &e) -> std::optional<CsvEncoding> {
        device->seek(e.skip);
        return e;
    };
    if (!device->seek(0))
        return refuse(QStringLiteral("文件读不出来：") + device->errorString());
    const QByteArray head = device->read(4096);
    const QString saveAs = QStringLiteral("请另存为 UTF-8 或 GBK 编码的 CSV 文件。");
    // Marks of encodings that are not read, named so that the clerk knows
    // what the file is.
    if (head.startsWith(QByteArrayLiteral("\xFF\xFE\x00\x00")) || head.startsWith(QByteArrayLiteral("\x00\x00\xFE\xFF")))
        return refuse(QStringLiteral("文件的编码是 UTF-32，不能导入；") + saveAs);
    if (head.startsWith(QByteArrayLiteral("\x84\x31\x95\x33")))
        return refuse(QStringLiteral("文件的编码是 GB18030，不能导入；") + saveAs);
    const struct
    {
        QByteArray mark;
        CsvEncoding::Kind kind;
        QString name;
    } marked[] = {{kUtf8Bom, CsvEncoding::Utf8, QStringLiteral("UTF-8")},
                  {QByteArrayLiteral("\xFF\xFE"), CsvEncoding::Utf16LE, QStringLiteral("UTF-16LE")},
                  {QByteArrayLiteral("\xFE\xFF"), CsvEncoding::Utf16BE, QStringLiteral("UTF-16BE")}};
    for (const auto &m : marked) {
        if (!head.startsWith(m.mark))
            continue;
        // A file that says what it is is not read as anything else.
        const CsvEncoding e{m.kind, m.name, m.mark.size()};
        if (readsAs(device, e))
            return found(e);
        return refuse(QStringLiteral("文件开头标明编码是 %1，但内容不是 %1，无法读取。").arg(m.name));
    }
    // ASCII in UTF-16 is valid UTF-8 too, with a zero byte for every letter.
    if (const auto utf16 = unmarkedUtf16(head))
        return refuse(QStringLiteral("文件像是没有字节顺序标记的 %1 编码，不能导入；").arg(*utf16) + saveAs);
    const CsvEncoding utf8{CsvEncoding::Utf8, QStringLiteral("UTF-8"), 0};
    if (readsAs(device, utf8))
        return found(utf8);
    const CsvEncoding gbk{CsvEncoding::Gbk, QStringLiteral("GBK"), 0};
    if (QStringDecoder("GBK").isValid() && readsAs(device, gbk))
        return found(gbk);
    return refuse(QStringLiteral("文件的编码既不是 UTF-8 也不是 GBK，无法读取。"));
}

std::optional<DecodedText> decodeCsv(const QByteArray &bytes, QString *refusal)
{
    QByteArray copy = bytes; // shared, not copied
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const auto encoding = detectCsvEncoding(&buffer, refusal);
    if (!encoding)
        return std::nullopt;
    DecodedText decoded{{}, encoding->name};
    CsvDecoder(*encoding).decode(bytes.mid(encoding->skip), true, &decoded.text);
    return decoded;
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

// Reads the text record by record, counting lines as it goes. A text that
// is not all there yet (`more`) may end inside a record: next() then says
// so and leaves the record for when the rest has come.
class Parser
{
public:
    Parser(QStringView text, QChar separator, int line = 1) : m_text(text), m_sep(separator), m_line(line) {}

    bool atEnd() const { return m_pos >= m_text.size(); }
    qsizetype position() const { return m_pos; }
    int line() const { return m_line; }

    // False when `more` text may follow and the record is not whole in
    // what there is; the position is then where the record starts.
    bool next(CsvRecord *out, bool more)
    {
        const qsizetype start = m_pos;
        const int startLine = m_line;
        m_more = more;
        m_short = false;
        CsvRecord record = read();
        if (m_short) {
            m_pos = start;
            m_line = startLine;
            return false;
        }
        *out = std::move(record);
        return true;
    }

private:
    CsvRecord read()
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
                if (m_short)
                    return record;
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
                record.fields << unguardFormula(field);
                return record;
            } else {
                // The plain run up to the next character that means something.
                const qsizetype from = m_pos;
                while (m_pos < m_text.size() && !special(m_text[m_pos]))
                    ++m_pos;
                field += m_text.sliced(from, m_pos - from);
            }
        }
        m_short = m_more; // the record may go on in the text still to come
        record.fields << unguardFormula(field);
        return record;
    }

    bool special(QChar ch) const
    {
        return ch == m_sep || ch == QLatin1Char('\r') || ch == QLatin1Char('\n');
    }

    // A CR, an LF or a CRLF at the position.
    QStringView lineEndAt()
    {
        if (m_text[m_pos] == QLatin1Char('\r')) {
            if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == QLatin1Char('\n'))
                return m_text.mid(m_pos, 2);
            if (m_pos + 1 == m_text.size() && m_more)
                m_short = true; // its LF may come next
        }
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
                if (m_pos + 1 == m_text.size() && m_more) {
                    m_short = true; // a doubled quote may be cut in two
                    return true;
                }
                ++m_pos;
                return true;
            }
            if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
                *field += lineEndAt();
                skipLineEnd();
                continue;
            }
            const qsizetype from = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] != QLatin1Char('"') && m_text[m_pos] != QLatin1Char('\r') &&
                   m_text[m_pos] != QLatin1Char('\n'))
                ++m_pos;
            *field += m_text.sliced(from, m_pos - from);
        }
        m_short = m_more;
        return false;
    }

    QStringView m_text;
    QChar m_sep;
    qsizetype m_pos = 0;
    int m_line = 1;
    bool m_more = false;
    bool m_short = false;
};

bool isEmptyLine(const CsvRecord &record)
{
    return record.fields.size() == 1 && record.fields.front().isEmpty() && !record.quoted && !record.unterminated;
}

} // namespace

QList<CsvRecord> parseCsv(QStringView text, QChar separator)
{
    QList<CsvRecord> records;
    Parser parser(text, separator);
    CsvRecord record;
    while (!parser.atEnd()) {
        parser.next(&record, false);
        if (!isEmptyLine(record))
            records << std::move(record);
    }
    return records;
}

CsvReader::CsvReader(QIODevice *device) : m_device(device) {}

CsvReader::~CsvReader() = default;

bool CsvReader::start(QString *refusal)
{
    const auto encoding = detectCsvEncoding(m_device, refusal);
    if (!encoding)
        return false;
    m_encoding = *encoding;
    if (!restart()) {
        if (refusal)
            *refusal = m_error;
        return false;
    }
    m_separator = detectSeparator(m_text);
    return true;
}

bool CsvReader::restart()
{
    m_decoder = std::make_unique<CsvDecoder>(m_encoding);
    m_text.clear();
    m_pos = 0;
    m_line = 1;
    m_done = false;
    m_atEnd = false;
    m_error.clear();
    m_bytesRead = m_encoding.skip;
    m_hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256);
    m_fingerprint.clear();
    if (!m_device->seek(0)) {
        m_error = QStringLiteral("文件读不出来：") + m_device->errorString();
        return false;
    }
    m_hash->addData(m_device->read(m_encoding.skip));
    return fill();
}

bool CsvReader::fill()
{
    if (m_atEnd)
        return false;
    const QByteArray bytes = m_device->read(kChunk);
    if (bytes.isEmpty() && m_device->bytesAvailable() > 0) {
        m_error = QStringLiteral("文件读不出来：") + m_device->errorString();
        return false;
    }
    m_atEnd = bytes.size() < kChunk;
    m_bytesRead += bytes.size();
    m_hash->addData(bytes);
    // What the parser took is dropped before more text is added.
    m_text.remove(0, m_pos);
    m_pos = 0;
    if (!m_decoder->decode(bytes, m_atEnd, &m_text)) {
        m_error = QStringLiteral("文件在读取时改变了：它的内容不再是 %1 编码。").arg(m_encoding.name);
        return false;
    }
    if (m_atEnd)
        m_fingerprint = m_hash->result();
    return true;
}

bool CsvReader::next(CsvRecord *record)
{
    while (!m_done) {
        Parser parser(QStringView(m_text).sliced(m_pos), m_separator, m_line);
        if (parser.atEnd()) {
            if (m_atEnd || !fill())
                m_done = true;
            continue;
        }
        const bool whole = parser.next(record, !m_atEnd);
        if (!whole || parser.position() > kMaxRecordChars) {
            if (m_text.size() - m_pos > kMaxRecordChars) {
                *record = {};
                record->line = m_line;
                record->tooLong = true;
                m_done = true;
                return true;
            }
            // The record goes on past the text read so far.
            if (!fill())
                m_done = true;
            continue;
        }
        m_pos += parser.position();
        m_line = parser.line();
        if (!isEmptyLine(*record))
            return true;
    }
    return false;
}

} // namespace exchange
