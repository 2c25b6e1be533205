#pragma once
// What cityinfo-gisread (gisread.cpp) read from an outside GIS file. The
// reading runs in that process of its own, with limits on its memory and
// processor time, so a file that makes GDAL crash or run away ends that
// process, and the program only reports it.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace geo {

struct GisReadResult
{
    bool ok = false;
    QString error; // Chinese, with the reader's own line when it gave one
    QList<QJsonObject> lines;
};

// Runs the reader with `arguments` (raster FILE, vector FILE, crs TEXT)
// and waits for it, at most `timeoutMs`.
GisReadResult runGisRead(const QStringList &arguments, int timeoutMs = 180000);

// Where the reader is: beside the program (a build tree, a portable
// folder), else in the installation's libexec folder.
QString gisReaderPath();

} // namespace geo
