#include "FileIdentity.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace platform {

FileIdentity fileIdentity(const QString &path)
{
    FileIdentity id;
#ifdef Q_OS_UNIX
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        id.exists = true;
        id.device = static_cast<unsigned long long>(st.st_dev);
        id.file = static_cast<unsigned long long>(st.st_ino);
    }
#else
    // No file number without the system's own calls: the birth time tells a
    // replacement apart from the file that was there.
    const QFileInfo info(path);
    id.exists = info.exists();
    id.file = static_cast<unsigned long long>(info.birthTime().toMSecsSinceEpoch());
#endif
    return id;
}

} // namespace platform
