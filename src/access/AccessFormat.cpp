#include "AccessFormat.h"

#include <QFile>
#include <QStringDecoder>
#include <cstring>
#include <utility>

namespace accessdb {
namespace {

constexpr quint32 kHeaderKey = 0x6b39dac7;
constexpr int kPasswordOffset = 0x42;
constexpr int kCreationDateOffset = 0x72;

QByteArray rc4(const QByteArray &key, const QByteArray &data)
{
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key.at(i % key.size()))) & 0xff;
        std::swap(s[i], s[j]);
    }
    QByteArray out(data.size(), Qt::Uninitialized);
    for (qsizetype n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        out[n] = static_cast<char>(data.at(n) ^ s[(s[i] + s[j]) & 0xff]);
    }
    return out;
}


// Jet 4 and later scramble the stored password once more with the whole
// days of the creation date, repeated over every four bytes.
bool passwordSet(const QByteArray &header, Format f)
{
    const int length = f == Format::Jet3 ? 20 : 40;
    quint32 mask = 0;
    if (f != Format::Jet3) {
        double created = 0;
        const QByteArray date = header.mid(kCreationDateOffset, 8);
        std::memcpy(&created, date.constData(), sizeof created);
        mask = created > 0 && created < 4.0e9 ? quint32(created) : 0;
    }
    for (int i = 0; i < length; ++i) {
        const quint8 byte = quint8(header.at(kPasswordOffset + i)) ^ quint8(mask >> (8 * (i % 4)));
        if (byte != 0)
            return true;
    }
    return false;
}

// Office encryption keeps its descriptor in the header page: the XML of
// agile encryption, or the provider's name (UTF-16) of the older standard
// and RC4 CryptoAPI forms. An unencrypted header holds neither.
bool officeEncrypted(const QByteArray &page)
{
    static const QByteArray xml = QByteArrayLiteral("<encryption xmlns=");
    static const QByteArray provider = QByteArray::fromHex("4d006900630072006f0073006f0066007400"); // "Microsoft"
    return page.contains(xml) || page.contains(provider);
}

} // namespace

int headerMaskLength(Format f)
{
    return f == Format::Jet3 ? 126 : 128;
}

QByteArray unmaskHeader(const QByteArray &firstPage, Format f)
{
    const int length = headerMaskLength(f);
    if (firstPage.size() < kHeaderMaskOffset + length)
        return firstPage;
    QByteArray key(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        key[i] = char(kHeaderKey >> (8 * i));
    QByteArray out = firstPage;
    out.replace(kHeaderMaskOffset, length, rc4(key, firstPage.mid(kHeaderMaskOffset, length)));
    return out;
}

Header parseHeader(const QByteArray &page)
{
    Header h;
    static const QByteArray compound = QByteArray::fromHex("d0cf11e0a1b11ae1");
    if (page.startsWith(compound)) {
        h.format = Format::CompoundFile;
        return h;
    }
    static const QByteArray magic = QByteArray::fromHex("00010000");
    const QByteArray jet = QByteArrayLiteral("Standard Jet DB");
    const QByteArray ace = QByteArrayLiteral("Standard ACE DB");
    if (page.size() < 0x100 || !page.startsWith(magic))
        return h;
    const QByteArray name = page.mid(4, 15);
    const int version = quint8(page.at(0x14));
    if (name == jet && version == 0)
        h.format = Format::Jet3;
    else if (name == jet && version == 1)
        h.format = Format::Jet4;
    else if (name == ace && version >= 2)
        h.format = Format::Ace;
    else
        return h;
    h.pageSize = h.format == Format::Jet3 ? 2048 : 4096;
    h.passwordSet = passwordSet(unmaskHeader(page, h.format), h.format);
    h.encrypted = h.format == Format::Ace && officeEncrypted(page);
    return h;
}

Header readHeader(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseHeader(file.read(4096));
}

QString refusalOf(const Header &header)
{
    switch (header.format) {
    case Format::NotAccess:
        return QStringLiteral("not an Access database file");
    case Format::CompoundFile:
        return QStringLiteral("an OLE compound document: an Access 2007 or later file encrypted with a password, "
                              "or another Office file; it cannot be read");
    default:
        break;
    }
    if (header.encrypted)
        return QStringLiteral("the file is encrypted with a password (Office encryption); it cannot be read without "
                              "it: remove the encryption in Access and convert it again");
    return {};
}

QString formatName(Format f)
{
    switch (f) {
    case Format::Jet3:
        return QStringLiteral("Jet 3 (Access 97)");
    case Format::Jet4:
        return QStringLiteral("Jet 4 (Access 2000-2003)");
    case Format::Ace:
        return QStringLiteral("ACE (Access 2007 or later)");
    case Format::CompoundFile:
        return QStringLiteral("an OLE compound document");
    case Format::NotAccess:
        break;
    }
    return QStringLiteral("not an Access file");
}

QByteArray codecForCodePage(const QString &codePage)
{
    QString name = codePage.trimmed();
    if (name.startsWith(QStringLiteral("cp"), Qt::CaseInsensitive))
        name = name.mid(2);
    bool numeric = false;
    const int number = name.toInt(&numeric);
    QByteArray codec;
    if (numeric) {
        switch (number) {
        case 936: codec = "GBK"; break;
        case 950: codec = "Big5"; break;
        case 932: codec = "Shift_JIS"; break;
        case 949: codec = "windows-949"; break;
        case 874: codec = "windows-874"; break;
        case 54936: codec = "GB18030"; break;
        default:
            if (number >= 1250 && number <= 1258)
                codec = "windows-" + QByteArray::number(number);
            else
                codec = "cp" + QByteArray::number(number);
        }
    } else {
        codec = codePage.trimmed().toLatin1();
    }
    return QStringDecoder(codec.constData()).isValid() ? codec : QByteArray();
}

} // namespace accessdb
