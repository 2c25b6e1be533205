#pragma once
// Reading the clerk's own map picture: a JPEG, PNG, BMP or TIFF file,
// recognised by its content whatever its name says. Aerial photos are
// large: the picture is decoded once into the image the map is drawn from,
// as large as the reader's allocation limit is raised for it, up to
// kMaxPictureBytes.

#include <QImage>
#include <QString>

namespace mappicture {

// The most memory one decoded map picture may take: 16384 x 16384 pixels
// of 32 bits.
inline constexpr qint64 kMaxPictureBytes = qint64(1) << 30;

struct Loaded
{
    QImage image; // null when the file could not be read
    QString why;  // then, in Chinese, why not
};

Loaded load(const QString &path);

} // namespace mappicture
