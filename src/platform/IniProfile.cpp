#include "IniProfile.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cerrno>
#include <cstdio>

namespace platform {
namespace {

constexpr const char *kCodePage = "GBK";
// Files are read and copied in pieces of this size, so a settings file of
// any length costs no more memory than this.
constexpr qint64 kChunk = 64 * 1024;
// A value keeps at most this many characters of its start: enough for the
// bytes a read into a buffer of `bufferSize` returns, whatever its
// characters, and its quotes.
qsizetype valueCap(int bufferSize)
{
    return qMax(bufferSize, 1) + 2;
}

enum class Encoding { CodePage, Utf8, Utf16LE };

struct Format
{
    Encoding encoding = Encoding::CodePage;
    int bom = 0; // bytes of the byte-order mark
    int unit() const { return encoding == Encoding::Utf16LE ? 2 : 1; }
};

Format detectFormat(QIODevice &in)
{
    const QByteArray head = in.peek(4096);
    if (head.startsWith("\xEF\xBB\xBF"))
        return {Encoding::Utf8, 3};
    // FF FE starts a UTF-16 file when zero bytes follow: every ASCII
    // character and line end of such a file has one, and text in the code
    // page has none. Without them the two bytes are a garbage line of a
    // code-page file.
    if (head.startsWith("\xFF\xFE") && (head.size() == 2 || head.indexOf('\0', 2) >= 0))
        return {Encoding::Utf16LE, 2};
    return {};
}

QByteArray encodeFor(const Format &format, const QString &text)
{
    switch (format.encoding) {
    case Encoding::Utf8:
        return text.toUtf8();
    case Encoding::Utf16LE: {
        QStringEncoder encoder(QStringConverter::Utf16LE);
        return encoder.encode(text);
    }
    case Encoding::CodePage:
        break;
    }
    return toCodePage(text);
}

QStringDecoder decoderFor(const Format &format)
{
    // A U+FEFF at the start of a line is text there, not a mark to drop.
    const auto flags = QStringConverter::Flag::ConvertInitialBom;
    switch (format.encoding) {
    case Encoding::Utf8:
        return QStringDecoder(QStringConverter::Utf8, flags);
    case Encoding::Utf16LE:
        return QStringDecoder(QStringConverter::Utf16LE, flags);
    case Encoding::CodePage:
        break;
    }
    QStringDecoder decoder(kCodePage, flags);
    return decoder.isValid() ? std::move(decoder) : QStringDecoder(QStringConverter::Utf8, flags);
}

enum class LineEnd { None, CR, LF, CRLF };

// Where a line lies in the file, in bytes.
struct LineSpan
{
    qint64 start = 0;      // its first byte
    qint64 contentEnd = 0; // the first byte of its line end
    qint64 end = 0;        // the first byte after its line end
    LineEnd lineEnd = LineEnd::None;
};

// Splits a file into lines at CR, LF or CRLF (in units of the encoding: a
// CR or LF byte is never part of a double-byte character in the code page)
// and hands each line's bytes on piece by piece.
class LineReader
{
public:
    LineReader(QIODevice &in, const Format &format) : m_in(in), m_unit(format.unit()), m_offset(format.bom)
    {
        m_in.seek(format.bom);
    }

    // Reads the next line, handing its content to `take` until `take`
    // returns false (the rest of the line is then skipped unread by it).
    // Returns false at the end of the file.
    template<class Take>
    bool next(LineSpan &line, Take &&take)
    {
        if (!fill())
            return false;
        line.start = m_offset;
        bool wanted = true;
        auto hand = [&](qsizetype to) {
            if (wanted && to > m_pos)
                wanted = take(QByteArrayView(m_buf).sliced(m_pos, to - m_pos));
            advance(to);
        };
        for (;;) {
            if (!fill()) {
                line.contentEnd = line.end = m_offset;
                line.lineEnd = LineEnd::None;
                return true;
            }
            qsizetype i = m_pos;
            while (i + m_unit <= m_buf.size() && !isLineEnd(unitAt(i)))
                i += m_unit;
            if (i + m_unit > m_buf.size()) {
                // No line end here: what is buffered is content, and at the
                // end of the file so is a last odd byte.
                hand(m_in.atEnd() ? m_buf.size() : i);
                continue;
            }
            hand(i);
            line.contentEnd = m_offset;
            const bool cr = unitAt(i) == '\r';
            advance(i + m_unit);
            line.lineEnd = cr ? LineEnd::CR : LineEnd::LF;
            if (cr && fill() && m_buf.size() - m_pos >= m_unit && unitAt(m_pos) == '\n') {
                advance(m_pos + m_unit);
                line.lineEnd = LineEnd::CRLF;
            }
            line.end = m_offset;
            return true;
        }
    }

private:
    static bool isLineEnd(unsigned unit) { return unit == '\r' || unit == '\n'; }

    unsigned unitAt(qsizetype i) const
    {
        const auto low = static_cast<unsigned char>(m_buf[i]);
        return m_unit == 1 ? low : low | static_cast<unsigned char>(m_buf[i + 1]) << 8;
    }

    void advance(qsizetype to)
    {
        m_offset += to - m_pos;
        m_pos = to;
    }

    // Buffers at least one whole unit, or what is left of the file; false
    // when nothing is left.
    bool fill()
    {
        if (m_buf.size() - m_pos >= m_unit)
            return true;
        m_buf = m_buf.sliced(m_pos) + m_in.read(kChunk);
        m_pos = 0;
        return !m_buf.isEmpty();
    }

    QIODevice &m_in;
    const int m_unit;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    qint64 m_offset; // file offset of m_buf[m_pos]
};

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A name or value as it comes in, one character at a time, with the blanks
// around it left out; of a long one only the first `cap` characters are
// kept, while its length and last character are still followed.
class TrimmedText
{
public:
    explicit TrimmedText(qsizetype cap) : m_cap(cap) {}

    void clear()
    {
        m_text.clear();
        m_pending.clear();
        m_pendingCount = m_length = 0;
    }

    void add(QChar c)
    {
        if (c.isSpace()) {
            if (m_length == 0)
                return; // leading blanks
            if (m_pending.size() == m_pendingCount && m_text.size() + m_pending.size() < m_cap)
                m_pending += c;
            ++m_pendingCount;
            return;
        }
        // Blanks inside the text belong to it once a character follows them.
        const bool pendingWhole = m_pending.size() == m_pendingCount;
        m_text += m_pending;
        if (pendingWhole && m_text.size() < m_cap)
            m_text += c;
        m_pending.clear();
        if (m_length == 0)
            m_first = c;
        m_length += m_pendingCount + 1;
        m_pendingCount = 0;
        m_last = c;
    }

    qsizetype length() const { return m_length; }
    bool whole() const { return m_length == m_text.size(); }
    const QString &text() const { return m_text; } // the start, whole or cut
    QChar first() const { return m_first; }
    QChar last() const { return m_last; }
    bool is(const QString &name) const { return whole() && sameName(m_text, name); }

private:
    qsizetype m_cap;
    QString m_text;
    QString m_pending;
    qsizetype m_pendingCount = 0;
    qsizetype m_length = 0;
    QChar m_first;
    QChar m_last;
};

// Reads one line as the desktop's INI functions do: a section header
// "[name]" (the first "]" closes it; without one the rest of the line is
// the name), a comment (";" first), a "key=value" line (the first "="
// splits it; blanks around both are ignored; a value in matching quotes
// loses them), or anything else. Stops wanting the line's text as soon as
// the rest cannot change what it is, so a long line is not decoded to its
// end.
class LineParser
{
public:
    LineParser(const Format &format, const QString &section, const QString &key, qsizetype valueCap)
        : m_decoder(decoderFor(format)), m_section(section), m_key(key), m_name(section.size() + 1),
          m_keyText(key.size() + 1), m_value(valueCap), m_valueCap(valueCap)
    {
    }

    void start()
    {
        m_decoder.resetState();
        m_name.clear();
        m_keyText.clear();
        m_value.clear();
        m_started = m_bracket = m_closed = m_comment = m_sawEquals = m_keyMatches = false;
        m_blank = true;
    }

    bool take(QByteArrayView bytes) { return takeText(QString(m_decoder.decode(bytes))); }

    // Text already decoded; false once the rest of the line cannot matter.
    bool takeText(QStringView text)
    {
        for (const QChar c : text) {
            add(c);
            if (settled())
                return false;
        }
        return true;
    }

    bool isHeader() const { return m_bracket; }
    bool isSection() const { return isHeader() && m_name.is(m_section); }
    bool isKey() const { return !isHeader() && !m_comment && m_sawEquals && m_keyMatches; }
    // Nothing but ASCII blanks.
    bool isBlank() const { return m_blank; }

    // The value of a key line: whole, or the first characters of a long one.
    QString value() const
    {
        QString v = m_value.text();
        const QChar quote = m_value.first();
        if (m_value.length() >= 2 && (quote == QLatin1Char('"') || quote == QLatin1Char('\''))
            && m_value.last() == quote) {
            v.remove(0, 1);
            if (m_value.whole())
                v.chop(1);
        }
        return v;
    }

private:
    void add(QChar c)
    {
        if (m_blank && !(c == u' ' || c == u'\t' || c == u'\v' || c == u'\f'))
            m_blank = false;
        if (!m_started) {
            if (c.isSpace())
                return;
            m_started = true;
            m_comment = c == u';';
            m_bracket = c == u'[';
            if (m_bracket || m_comment)
                return;
        }
        if (m_bracket && !m_closed) {
            if (c == u']')
                m_closed = true;
            else
                m_name.add(c);
        }
        if (!m_sawEquals) {
            if (c == u'=') {
                m_sawEquals = true;
                m_keyMatches = m_keyText.is(m_key);
            } else {
                m_keyText.add(c);
            }
        } else if (m_keyMatches) {
            m_value.add(c);
        }
    }

    bool settled() const
    {
        if (m_comment)
            return true;
        if (m_bracket)
            return m_closed || !m_name.whole(); // the rest of a header does not count
        if (!m_sawEquals)
            return !m_keyText.whole(); // too long to be the key
        if (!m_keyMatches)
            return true;
        // The start of the value is kept; only a value that opens with a
        // quote needs its last character, to tell whether the quote closes.
        const QChar first = m_value.first();
        return m_value.length() > m_valueCap && first != QLatin1Char('"') && first != QLatin1Char('\'');
    }

    QStringDecoder m_decoder;
    const QString m_section;
    const QString m_key;
    TrimmedText m_name;
    TrimmedText m_keyText;
    TrimmedText m_value;
    const qsizetype m_valueCap;
    bool m_started = false;
    bool m_bracket = false;
    bool m_closed = false;
    bool m_comment = false;
    bool m_sawEquals = false;
    bool m_keyMatches = false;
    bool m_blank = true;
};

// What a pass over the file found: the first section of the name, the
// key's first line in it, where a new key would go, and the file's form.
struct Scan
{
    Format format;
    qint64 size = 0;
    bool sectionFound = false;
    bool keyFound = false;
    QString value;
    LineSpan keyLine;
    qint64 insertAt = 0;       // after the section's last line that is not blank
    bool insertAfterEnd = false; // ... which is the file's last line and has no line end
    bool lastLineOpen = false;   // the file's last line has no line end
    bool crlf = false, lf = false, cr = false;
    // Every section of the name, from its header to the next one, in bytes.
    QList<std::pair<qint64, qint64>> sections;

    // The line end new lines take: the file's own, CRLF for a file without one.
    QString eol() const
    {
        if (crlf)
            return QStringLiteral("\r\n");
        if (lf)
            return QStringLiteral("\n");
        if (cr)
            return QStringLiteral("\r");
        return QStringLiteral("\r\n");
    }
};

// Reads the file line by line. A read stops at the key or at the end of
// the section; a write needs the whole file's line ends.
Scan scan(QFile &in, const QString &section, const QString &key, bool wholeFile, qsizetype valueCap = 1)
{
    Scan s;
    s.format = detectFormat(in);
    s.size = in.size();
    LineReader reader(in, s.format);
    LineParser parser(s.format, section, key, valueCap);
    bool inSection = false;
    bool inSameName = false;
    LineSpan line;
    for (;;) {
        parser.start();
        if (!reader.next(line, [&parser](QByteArrayView bytes) { return parser.take(bytes); }))
            break;
        s.crlf = s.crlf || line.lineEnd == LineEnd::CRLF;
        s.lf = s.lf || line.lineEnd == LineEnd::LF;
        s.cr = s.cr || line.lineEnd == LineEnd::CR;
        s.lastLineOpen = line.lineEnd == LineEnd::None;
        if (parser.isHeader()) {
            if (inSameName)
                s.sections.back().second = line.start;
            inSameName = parser.isSection();
            if (inSameName)
                s.sections.append({line.start, s.size});
            if (inSection) {
                inSection = false; // only the first section of the name counts
                if (!wholeFile)
                    break;
                continue;
            }
            if (s.sectionFound || !parser.isSection())
                continue;
            s.sectionFound = inSection = true;
        } else if (!inSection || parser.isBlank()) {
            continue;
        }
        s.insertAt = line.end;
        s.insertAfterEnd = line.lineEnd == LineEnd::None;
        if (!s.keyFound && parser.isKey()) {
            s.keyFound = true;
            s.value = parser.value();
            s.keyLine = line;
            if (!wholeFile)
                break;
        }
    }
    return s;
}

// Copies bytes [from, to) of `in` to `out`, a piece at a time.
bool copyRange(QFile &in, QIODevice &out, qint64 from, qint64 to)
{
    if (from >= to)
        return true;
    if (!in.seek(from))
        return false;
    while (from < to) {
        const QByteArray piece = in.read(qMin(kChunk, to - from));
        if (piece.isEmpty() || out.write(piece) != piece.size())
            return false;
        from += piece.size();
    }
    return true;
}

// The width of one character in the code page; a character the code page
// cannot hold counts four bytes, as GB18030 (the code page widened to all
// of Unicode) writes it.
int codePageWidth(QStringView character)
{
    if (character.size() == 1 && character.front().unicode() < 0x80)
        return 1;
    const QByteArray bytes = toCodePage(character.toString());
    return fromCodePage(bytes) == character ? int(bytes.size()) : 4;
}

// The longest start of `text` that takes at most `limit` bytes in the code
// page, never ending inside a character.
QString cutToCodePage(const QString &text, int limit)
{
    qsizetype i = 0;
    int bytes = 0;
    while (i < text.size()) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype length = pair ? 2 : 1;
        bytes += codePageWidth(QStringView(text).sliced(i, length));
        if (bytes > limit)
            break;
        i += length;
    }
    return text.left(i);
}

} // namespace

QByteArray toCodePage(const QString &text)
{
    QStringEncoder encoder(kCodePage);
    if (!encoder.isValid()) {
        static bool warned = false;
        if (!warned)
            std::fprintf(stderr, "cityinfo: code page %s is not available; settings are written as UTF-8\n", kCodePage);
        warned = true;
        return text.toUtf8();
    }
    return encoder.encode(text);
}

QString fromCodePage(const QByteArray &bytes)
{
    QStringDecoder decoder(kCodePage);
    if (!decoder.isValid())
        return QString::fromUtf8(bytes);
    return decoder.decode(bytes);
}

namespace {

// Blanks around a section or key name the caller gives do not count, as
// for the desktop's functions.
QString nameOf(const QString &name)
{
    return name.trimmed();
}

// Writes the file anew: bytes [0, size) of `in` (none when it does not
// exist) with the changes `edit` makes as it copies.
template<class Edit>
bool rewrite(const QString &file, QFile &in, FileError *error, Edit &&edit)
{
    AtomicFile out(file);
    const bool ok = out.open() && edit(out) && out.commit();
    in.close();
    if (!ok && error)
        *error = out.fileError().isSet() ? out.fileError() : fileErrorOf(file, EIO);
    return ok;
}

// Opens an existing file for reading; false with `error` set when it is
// there and cannot be read.
bool openExisting(QFile &in, FileError *error)
{
    if (QFileInfo(in.fileName()).isDir()) {
        if (error)
            *error = fileErrorOf(in.fileName(), EISDIR);
        return false;
    }
    if (!in.exists() || in.open(QIODevice::ReadOnly))
        return true;
    if (error)
        *error = FileError{in.fileName(), EIO, QStringLiteral("文件读不出"), in.errorString()};
    return false;
}

} // namespace

QString readProfileString(const QString &file, const QString &section, const QString &key,
                          const QString &fallback, int bufferSize)
{
    // The fallback loses its trailing blanks, as the desktop's read does
    // (tabs and line ends stay).
    QString value = fallback;
    while (value.endsWith(QLatin1Char(' ')))
        value.chop(1);
    QFile f(file);
    if (f.open(QIODevice::ReadOnly)) {
        const Scan s = scan(f, nameOf(section), nameOf(key), false, valueCap(bufferSize));
        if (s.keyFound)
            value = s.value;
    }
    return cutToCodePage(value, bufferSize - 1);
}

QString profileValueAsRead(const QString &value, int bufferSize)
{
    LineParser parser(Format{}, QStringLiteral("s"), QStringLiteral("k"), valueCap(bufferSize));
    parser.start();
    // A line end inside the value ends the line it is written on.
    qsizetype end = 0;
    while (end < value.size() && value[end] != QLatin1Char('\r') && value[end] != QLatin1Char('\n'))
        ++end;
    parser.takeText(QString(QStringLiteral("k=") + value.left(end)));
    return cutToCodePage(parser.value(), bufferSize - 1);
}

bool writeProfileString(const QString &file, const QString &section, const QString &key,
                        const QString &value, FileError *error)
{
    const QString sectionName = nameOf(section);
    const QString keyName = nameOf(key);
    QFile in(file);
    if (!openExisting(in, error))
        return false;
    const Scan s = in.isOpen() ? scan(in, sectionName, keyName, true) : Scan{};
    const QByteArray eol = encodeFor(s.format, s.eol());
    const QByteArray entry = encodeFor(s.format, keyName + QLatin1Char('=') + value);
    const auto put = [](QIODevice &out, const QByteArray &bytes) { return out.write(bytes) == bytes.size(); };
    return rewrite(file, in, error, [&](QIODevice &out) {
        if (s.keyFound) {
            // The key's line changes; its own line end stays.
            return copyRange(in, out, 0, s.keyLine.start) && put(out, entry) &&
                   (s.keyLine.lineEnd != LineEnd::None || put(out, eol)) &&
                   copyRange(in, out, s.keyLine.contentEnd, s.size);
        }
        if (s.sectionFound) {
            return copyRange(in, out, 0, s.insertAt) && (!s.insertAfterEnd || put(out, eol)) &&
                   put(out, entry + eol) && copyRange(in, out, s.insertAt, s.size);
        }
        return copyRange(in, out, 0, s.size) && (!s.lastLineOpen || put(out, eol)) &&
               put(out, encodeFor(s.format, QLatin1Char('[') + sectionName + QLatin1Char(']')) + eol + entry + eol);
    });
}

bool removeProfileKey(const QString &file, const QString &section, const QString &key, FileError *error)
{
    QFile in(file);
    if (!in.exists())
        return true;
    if (!openExisting(in, error))
        return false;
    const Scan s = scan(in, nameOf(section), nameOf(key), true);
    if (!s.keyFound)
        return true;
    return rewrite(file, in, error, [&](QIODevice &out) {
        return copyRange(in, out, 0, s.keyLine.start) && copyRange(in, out, s.keyLine.end, s.size);
    });
}

bool removeProfileSection(const QString &file, const QString &section, FileError *error)
{
    QFile in(file);
    if (!in.exists())
        return true;
    if (!openExisting(in, error))
        return false;
    const Scan s = scan(in, nameOf(section), QString(), true);
    if (s.sections.isEmpty())
        return true;
    return rewrite(file, in, error, [&](QIODevice &out) {
        qint64 from = 0;
        for (const auto &[start, end] : s.sections) {
            if (!copyRange(in, out, from, start))
                return false;
            from = end;
        }
        return copyRange(in, out, from, s.size);
    });
}

} // namespace platform
