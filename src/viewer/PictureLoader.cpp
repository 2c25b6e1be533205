#include "PictureLoader.h"

#include <QFile>
#include <QImageReader>
#include <QtEndian>
#include <cstdlib>

namespace viewer {
namespace {

// Whether an uncompressed bitmap file holds all the pixel rows its header
// announces. Compressed or unknown layouts are left to the reader.
bool bitmapIsComplete(QFile &file)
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
    int bitCount = 0;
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
        height = std::llabs(qFromLittleEndian<qint32>(q + 22));
        bitCount = qFromLittleEndian<quint16>(q + 28);
        compression = qFromLittleEndian<quint32>(q + 30);
    }
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;
    if (!uncompressed || width <= 0 || bitCount <= 0)
        return true;
    const qint64 stride = ((width * bitCount + 31) / 32) * 4;
    return file.size() >= qint64(pixelOffset) + stride * height;
}

} // namespace

QImage loadPicture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return {};
    if (!bitmapIsComplete(file))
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
