#pragma once
// The INI profile functions the settings file relies on, with the semantics
// of the desktop's own: section and key names match without regard to case,
// blanks around keys and values are ignored, lines end in CRLF, LF or a lone
// CR, and a value in matching quotes loses them. A file is in code page 936
// (GBK), so files written on a Chinese system read back and the reverse, or
// in UTF-8 or UTF-16LE when it starts with that byte-order mark, as other
// editors save it. A write changes one line (or adds one) and leaves every
// other byte as it was: the file keeps its encoding, its mark and its line
// ends; a new file is GBK with CRLF. Files are read and copied in pieces,
// so a large one costs little memory.

#include <QByteArray>
#include <QString>

namespace platform {

// Reads the value of `key` in `section`, or `fallback` when there is none,
// as the platform read into a buffer of `bufferSize` bytes does: at most
// bufferSize - 1 bytes of the value in the code page come back, never half
// a character, whatever the file's encoding. A character the code page
// lacks counts four bytes, as GB18030 writes it, and comes back as it is.
QString readProfileString(const QString &file, const QString &section, const QString &key,
                          const QString &fallback, int bufferSize);

// Writes `key`=`value` into `section`, creating the file and the section
// when needed. Returns false when the file could not be written.
bool writeProfileString(const QString &file, const QString &section, const QString &key,
                        const QString &value);

// The settings file's code page.
QByteArray toCodePage(const QString &text);
QString fromCodePage(const QByteArray &bytes);

} // namespace platform
