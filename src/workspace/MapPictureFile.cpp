/*
 * Checks a picture file and decodes it to an image ready for the map to draw, or gives a message
 * saying why it can't. The tests run from cheap to costly: the path, the access, the format, the
 * size in the header and only then the pixels, so an oversized picture is refused before memory is
 * spent on it. AllocationLimit widens Qt's process-wide decoding limit just around the read.
 */
#include "MapPictureFile.h"

#include <QFileInfo>
#include <QImageReader>
#include <algorithm>

namespace mappicture {

namespace {

// The reader's own limit, raised for one read and set back after it.
class AllocationLimit
{
public:
    explicit AllocationLimit(qint64 bytes) : m_saved(QImageReader::allocationLimit())
    {
        // Rounded up to whole megabytes, at most 1024: an 8000 × 6000 picture takes 192,000,000
        // bytes, which gives 183 + 1 = 184.
        const int megabytes = int(std::min<qint64>((bytes >> 20) + 1, kMaxPictureBytes >> 20));
        QImageReader::setAllocationLimit(std::max(m_saved, megabytes));
    }
    ~AllocationLimit() { QImageReader::setAllocationLimit(m_saved); }
    AllocationLimit(const AllocationLimit &) = delete;
    AllocationLimit &operator=(const AllocationLimit &) = delete;

private:
    int m_saved;
};

} // namespace

Loaded load(const QString &path)
{
    const QFileInfo file(path);
    if (path.isEmpty() || !file.exists())
        return {{}, QStringLiteral("找不到图片文件 %1").arg(path)};
    if (!file.isFile() || !file.isReadable())
        return {{}, QStringLiteral("不能读取图片文件 %1").arg(path)};
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return {{}, QStringLiteral("%1 不是能识别的图片 (JPEG、PNG、BMP 或 TIFF)").arg(path)};
    const QSize size = reader.size();
    // Four bytes a pixel, multiplied in 64 bits so that large sides can't overflow. A format that
    // doesn't tell its size beforehand is given the full allowance.
    const qint64 bytes = size.isValid() ? qint64(size.width()) * size.height() * 4 : kMaxPictureBytes;
    if (size.isValid() && bytes > kMaxPictureBytes)
        return {{}, QStringLiteral("图片 %1 太大 (%2 × %3 像素): 地图图片最多 %4 百万像素")
                        .arg(path)
                        .arg(size.width())
                        .arg(size.height())
                        .arg(kMaxPictureBytes / 4 / 1000000)};
    QImage image;
    {
        // The inner block ends the raised limit right after the read, on failure too.
        const AllocationLimit limit(bytes);
        image = reader.read();
    }
    if (image.isNull())
        return {{}, QStringLiteral("读不出图片 %1: %2").arg(path, reader.errorString())};
    // The map draws fastest from 32-bit pixels; a JPEG comes that way.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return {image, {}};
}

} // namespace mappicture
