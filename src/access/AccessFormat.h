#pragma once
// The first page of an Access-format file, read without the library: which
// format it is and whether a database password is set. The start-up check
// and the converter's refusals use it; the page layout is also what the
// test files' writer needs to produce.

#include <QByteArray>
#include <QString>

namespace accessdb {

enum class Format {
    NotAccess,
    Jet3,         // Access 97
    Jet4,         // Access 2000-2003
    Ace,          // Access 2007 and later
    CompoundFile, // an OLE compound document: an encrypted .accdb, or another Office file
};

struct Header
{
    Format format = Format::NotAccess;
    int pageSize = 0;
    bool passwordSet = false;
    // An ACE file whose pages are encrypted with a password (Office
    // encryption: its descriptor sits in the header page); nothing but the
    // header can be read without the password.
    bool encrypted = false;
};

// Why a file of this header cannot be read at all; empty when it may be.
QString refusalOf(const Header &header);

// Reads the first page of the file; NotAccess when it cannot be read.
Header readHeader(const QString &path);
Header parseHeader(const QByteArray &firstPage);
// "Jet 3 (Access 97)" ...
QString formatName(Format f);

// The header's scrambled area: RC4 with the format's fixed key over
// `length` bytes from offset 0x18. Applying it twice gives the original.
inline constexpr int kHeaderMaskOffset = 0x18;
int headerMaskLength(Format f);
QByteArray unmaskHeader(const QByteArray &firstPage, Format f);

// The text codec name for a code page as a user gives it: "936", "cp936",
// "GBK", "1252", "windows-1252" ... Empty when no codec of that name exists.
QByteArray codecForCodePage(const QString &codePage);
inline constexpr const char *kDefaultCodePage = "936"; // the offices this program serves

struct OpenOptions
{
    // Jet 3 files store text in the code page of the system that wrote them;
    // Jet 4 and ACE text is Unicode and ignores this.
    QString codePage = QString::fromLatin1(kDefaultCodePage);
};

} // namespace accessdb
