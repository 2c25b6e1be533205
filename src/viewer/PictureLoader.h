#pragma once
// Reads a picture file for the picture control. The format is taken from
// the file's content, never from its name: the map snapshot is a bitmap
// file named ~temp.jpg.

#include <QImage>
#include <QString>

namespace viewer {

// The picture, in a format that stretches fast (32-bit, premultiplied when
// it has transparency); a null image when the file is missing, empty, not a
// picture, a bitmap file cut short (the reader would fill the missing rows
// with black and call it a success), or a bitmap whose 32-bit form would
// pass the image reader's allocation limit (QImageReader::allocationLimit).
QImage loadPicture(const QString &path);

} // namespace viewer
