#pragma once
// The INI profile functions the settings file relies on, with the semantics
// of the desktop's own: section and key names match without regard to case,
// blanks around keys and values are ignored, lines end in CRLF, LF or a lone
// CR, a value in matching quotes loses them, a line starting with ";" is a
// comment and a "[" opens a section also without its "]". A file is in
// code page 936 (GBK), so files written on a Chinese system read back and
// the reverse, or in UTF-8 or UTF-16LE when it starts with that byte-order
// mark, as other editors save it. A write changes one line (or adds one)
// and leaves every other byte as it was: the file keeps its encoding, its
// mark and its line ends; a new file is GBK with CRLF. Every write puts the
// file in place whole (platform::AtomicFile) or leaves it as it was. Files
// are read and copied in pieces, so a large one costs little memory.

#include <QByteArray>
#include <QString>

namespace platform {

struct FileError;

// Reads the value of `key` in `section`, or `fallback` (less its trailing
// blanks) when there is none, as the platform read into a buffer of
// `bufferSize` bytes does: at most bufferSize - 1 bytes of the value in the
// code page come back, never half a character, whatever the file's
// encoding. A character the code page lacks counts four bytes, as GB18030
// writes it, and comes back as it is. Blanks around the names given do not
// count.
QString readProfileString(const QString &file, const QString &section, const QString &key,
                          const QString &fallback, int bufferSize);

// What a read into a buffer of `bufferSize` gives back of a value written
// as `value`: blanks around it and matching quotes gone, cut as a read cuts,
// and only its first line.
QString profileValueAsRead(const QString &value, int bufferSize);

// Writes `key`=`value` into `section`, creating the file and the section
// when needed. The file is written whole or not at all; false, with the
// cause in `error`, when it could not be.
bool writeProfileString(const QString &file, const QString &section, const QString &key,
                        const QString &value, FileError *error = nullptr);

// The delete forms of the desktop's write: the key's line goes, or every
// section of the name with all its lines. Nothing to delete is no failure.
bool removeProfileKey(const QString &file, const QString &section, const QString &key, FileError *error = nullptr);
bool removeProfileSection(const QString &file, const QString &section, FileError *error = nullptr);

// The settings file's code page.
QByteArray toCodePage(const QString &text);
QString fromCodePage(const QByteArray &bytes);

} // namespace platform
