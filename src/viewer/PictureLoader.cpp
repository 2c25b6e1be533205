#include "PictureLoader.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>
#include <QtNumeric>
#include <algorithm>
#include <cstdlib>

namespace viewer {
namespace {

// The most bytes a picture may take in the buffer's 32-bit form: the image
// reader's own allocation limit, so that what the reader would build and
// what the buffer keeps are held to one figure. 0: no limit.
quint64 pictureByteLimit()
{
    return quint64(std::max(0, QImageReader::allocationLimit())) << 20;
}

// Whether a bitmap file's header announces a picture the loader takes: a
// width and a height above 0, a 32-bit form within the limit, and, for the
// uncompressed layouts, all the pixel rows present in the file (the reader
// would fill missing rows with black and call it a success). Other files
// are left to the reader. Header fields are outside input: every product
// is computed so that no size a header can declare overflows it.
bool bitmapAcceptable(QFile &file)
{
    const QByteArray head = file.peek(30);
    if (head.size() < 2 || head.at(0) != 'B' || head.at(1) != 'M')
        return true;
    if (head.size() < 30)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(head.constData());
    const quint32 pixelOffset = qFromLittleEndian<quint32>(p + 10);
    const quint32 headerSize = qFromLittleEndian<quint32>(p + 14);
    qint64 width = 0;
    qint64 height = 0;
    qint64 bitCount = 0;
    quint32 compression = 0;
    if (headerSize == 12) {
        width = qFromLittleEndian<quint16>(p + 18);
        height = qFromLittleEndian<quint16>(p + 20);
        bitCount = qFromLittleEndian<quint16>(p + 24);
    } else {
        const QByteArray info = file.peek(34);
        if (info.size() < 34)
            return false;
        const auto *q = reinterpret_cast<const uchar *>(info.constData());
        width = qFromLittleEndian<qint32>(q + 18);
        // A negative height is a picture stored top row first.
        height = std::abs(qint64(qFromLittleEndian<qint32>(q + 22)));
        bitCount = qFromLittleEndian<quint16>(q + 28);
        compression = qFromLittleEndian<quint32>(q + 30);
    }
    if (width <= 0 || height <= 0)
        return false;
    // Both sides are below 2^32, so their product fits in 64 unsigned bits.
    const quint64 limit = pictureByteLimit();
    if (limit != 0 && quint64(width) * quint64(height) > limit / 4)
        return false;
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    if (!uncompressed || bitCount <= 0)
        return true;
    // Without a limit a row of many bits times many rows passes 64 bits: a
    // size that does not fit is larger than any file.
    const qint64 stride = ((width * bitCount + 31) / 32) * 4;
    qint64 pixelBytes = 0;
    qint64 end = 0;
    if (qMulOverflow(stride, height, &pixelBytes) || qAddOverflow(qint64(pixelOffset), pixelBytes, &end))
        return false;
    return file.size() >= end;
}

} // namespace

QImage loadPicture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return {};
    if (!bitmapAcceptable(file))
        return {};
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

} // namespace viewer
