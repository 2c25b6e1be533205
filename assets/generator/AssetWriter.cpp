/*
 * Saves one picture and proves the file on disk by decoding it again, stopping at the first check
 * that fails. Every failure goes through one lambda that prints the reason to stderr and yields
 * false.
 */
#include "AssetWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <cstdio>

bool AssetWriter::write(const QImage &image, const QString &relativePath, const QSize &expectedSize, int quality)
{
    auto fail = [&](const QString &why) {
        std::fprintf(stderr, "cityinfo-assetgen: %s: %s\n", qPrintable(relativePath), qPrintable(why));
        return false;
    };
    if (image.size() != expectedSize)
        return fail(QStringLiteral("drawn at %1x%2, expected %3x%4")
                        .arg(image.width()).arg(image.height()).arg(expectedSize.width()).arg(expectedSize.height()));
    const QString path = QDir(m_folder).filePath(relativePath);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("cannot create the folder"));
    // The null format makes Qt choose the format from the file suffix, so relativePath needs an
    // extension that Qt can write.
    if (!image.save(path, nullptr, quality))
        return fail(QStringLiteral("cannot write the file"));

    QImageReader reader(path);
    const QImage back = reader.read();
    if (back.isNull())
        return fail(QStringLiteral("written file does not read back: ") + reader.errorString());
    if (back.size() != expectedSize)
        return fail(QStringLiteral("written file reads back at %1x%2").arg(back.width()).arg(back.height()));
    // A format such as JPEG stores no alpha, yet saving to it succeeds; only the decoded picture
    // shows the loss.
    if (image.hasAlphaChannel() && !back.hasAlphaChannel())
        return fail(QStringLiteral("transparency was lost"));
    ++m_written;
    return true;
}
