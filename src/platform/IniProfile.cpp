#include "IniProfile.h"

#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cstdio>

namespace platform {
namespace {

constexpr const char *kCodePage = "GBK";

QList<QByteArray> splitLines(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the final newline ends the last line, it starts none
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return lines;
}

// The section name of a header line, or a null string for other lines.
QString sectionName(const QString &trimmedLine)
{
    if (!trimmedLine.startsWith(QLatin1Char('[')))
        return {};
    // A header without its closing bracket is no header.
    const qsizetype close = trimmedLine.indexOf(QLatin1Char(']'));
    if (close < 0)
        return {};
    const QString name = trimmedLine.mid(1, close - 1).trimmed();
    return name.isNull() ? QStringLiteral("") : name;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Splits "key = value" into its trimmed parts; false for a line without "=".
bool splitKeyLine(const QString &line, QString *key, QString *value)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *key = line.left(eq).trimmed();
    *value = line.mid(eq + 1).trimmed();
    return true;
}

QString unquoted(const QString &value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// The first `limit` bytes of a code-page text, never ending inside a
// double-byte character.
QByteArray cutToBytes(const QByteArray &bytes, int limit)
{
    if (limit <= 0)
        return {};
    if (bytes.size() <= limit)
        return bytes;
    int i = 0;
    while (i < bytes.size()) {
        const int width = static_cast<unsigned char>(bytes[i]) >= 0x81 ? 2 : 1;
        if (i + width > limit)
            break;
        i += width;
    }
    return bytes.left(i);
}

struct Located
{
    int sectionLine = -1;  // header line of the first matching section
    int sectionEnd = -1;   // first line after that section
    int keyLine = -1;      // the key's line within it
    QString value;
};

Located locate(const QList<QByteArray> &lines, const QString &section, const QString &key)
{
    Located at;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = fromCodePage(lines[i]).trimmed();
        const QString header = sectionName(line);
        if (!header.isNull()) {
            if (at.sectionLine >= 0) {
                at.sectionEnd = i;
                return at;
            }
            if (sameName(header, section))
                at.sectionLine = i;
            continue;
        }
        if (at.sectionLine < 0 || at.keyLine >= 0)
            continue;
        QString k, v;
        if (splitKeyLine(line, &k, &v) && sameName(k, key)) {
            at.keyLine = i;
            at.value = unquoted(v);
        }
    }
    if (at.sectionLine >= 0)
        at.sectionEnd = int(lines.size());
    return at;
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

QString readProfileString(const QString &file, const QString &section, const QString &key,
                          const QString &fallback, int bufferSize)
{
    QString value = fallback.trimmed();
    QFile f(file);
    if (f.open(QIODevice::ReadOnly)) {
        const Located at = locate(splitLines(f.readAll()), section, key);
        if (at.keyLine >= 0)
            value = at.value;
    }
    return fromCodePage(cutToBytes(toCodePage(value), bufferSize - 1));
}

bool writeProfileString(const QString &file, const QString &section, const QString &key,
                        const QString &value)
{
    QByteArray bytes;
    {
        QFile f(file);
        if (f.exists() && !f.open(QIODevice::ReadOnly))
            return false;
        if (f.isOpen())
            bytes = f.readAll();
    }
    const QByteArray eol = (bytes.isEmpty() || bytes.contains("\r\n")) ? QByteArray("\r\n") : QByteArray("\n");
    QList<QByteArray> lines = splitLines(bytes);
    const QByteArray entry = toCodePage(key) + '=' + toCodePage(value);

    const Located at = locate(lines, section, key);
    if (at.keyLine >= 0) {
        lines[at.keyLine] = entry;
    } else if (at.sectionLine >= 0) {
        int insertAt = at.sectionEnd;
        while (insertAt - 1 > at.sectionLine && lines[insertAt - 1].trimmed().isEmpty())
            --insertAt;
        lines.insert(insertAt, entry);
    } else {
        lines.append('[' + toCodePage(section) + ']');
        lines.append(entry);
    }

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray &line : lines) {
        out.write(line);
        out.write(eol);
    }
    return out.commit();
}

} // namespace platform
