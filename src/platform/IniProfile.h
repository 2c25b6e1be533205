#pragma once
// The INI profile functions the settings file relies on, with the semantics
// of the desktop's own: section and key names match without regard to case,
// blanks around keys and values are ignored, CRLF and LF files both read,
// a value in matching quotes loses them, and the file is kept in code page
// 936 (GBK) so files written on a Chinese system read back and the reverse.
// A write changes one line (or adds one) and leaves every other line as it
// was.

#include <QByteArray>
#include <QString>

namespace platform {

// Reads the value of `key` in `section`, or `fallback` when there is none,
// as the platform read into a buffer of `bufferSize` bytes does: at most
// bufferSize - 1 bytes of the value (in the code page) come back.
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
