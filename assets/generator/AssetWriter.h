#pragma once
// Writes the generated files below one output folder and checks each one:
// the program lays its windows out around these exact pixel sizes, so a
// picture of the wrong size is an error, not a warning.

#include <QImage>
#include <QString>

class AssetWriter
{
public:
    explicit AssetWriter(const QString &folder) : m_folder(folder) {}

    // Saves image as folder/relativePath; false (with a message on stderr)
    // when its size is not expectedSize or the file does not read back so.
    bool write(const QImage &image, const QString &relativePath, const QSize &expectedSize, int quality = -1);
    int written() const { return m_written; }

private:
    QString m_folder;
    int m_written = 0;
};
