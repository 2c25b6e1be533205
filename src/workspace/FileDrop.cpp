#include "FileDrop.h"

#include "access/AccessFormat.h"
#include "exchange/GisExchange.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <utility>

FileDrop::Kind FileDrop::kindOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return Kind::None;
    // By the name first, as the import tells its files: a text could pass
    // for a PBM picture, and a GeoPackage is an SQLite file.
    if (info.suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0 || exchange::isGisFile(path) ||
        info.suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0)
        return Kind::Table;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Kind::None;
    if (file.read(16) == QByteArray("SQLite format 3\0", 16))
        return Kind::Database;
    file.close();
    switch (accessdb::readHeader(path).format) {
    case accessdb::Format::Jet3:
    case accessdb::Format::Jet4:
    case accessdb::Format::Ace:
        return Kind::AccessDatabase;
    case accessdb::Format::CompoundFile: // an encrypted .accdb, or any Office file
    case accessdb::Format::NotAccess:
        break;
    }
    QImageReader picture(path);
    picture.setDecideFormatFromContent(true);
    return picture.canRead() ? Kind::Picture : Kind::None;
}

FileDrop::Kind FileDrop::kindOf(const QMimeData *data, QString *path)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile())
        return Kind::None;
    *path = data->urls().first().toLocalFile();
    return kindOf(*path);
}

FileDrop::FileDrop(QObject *parent) : QObject(parent) {}

void FileDrop::watch(QWidget *target)
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool FileDrop::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto *enter = static_cast<QDragEnterEvent *>(event);
        m_kind = kindOf(enter->mimeData(), &m_path);
        if (m_kind == Kind::None)
            return false; // the widget's own drags, or refused there
        enter->setDropAction(Qt::CopyAction);
        enter->accept();
        return true;
    }
    case QEvent::DragMove:
        if (m_kind == Kind::None)
            return false;
        static_cast<QDragMoveEvent *>(event)->setDropAction(Qt::CopyAction);
        static_cast<QDragMoveEvent *>(event)->accept();
        return true;
    case QEvent::DragLeave:
        // The state stays: the next widget's entering comes before or after
        // this, and an entering always looks at the drag anew.
        return m_kind != Kind::None;
    case QEvent::Drop: {
        if (m_kind == Kind::None)
            return false;
        auto *drop = static_cast<QDropEvent *>(event);
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        const Kind kind = std::exchange(m_kind, Kind::None);
        const QString path = m_path;
        QTimer::singleShot(0, this, [this, kind, path] { Q_EMIT dropped(kind, path); });
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
