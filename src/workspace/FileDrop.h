#pragma once
// Files dropped on the main window. One local file at a time is taken, and
// only of a kind the window can use, told by its content (a CSV or a GIS
// file by its name, as the import tells them): a picture for the map, a CSV
// or GIS file for the import, a city database or an Access file to open. Anything else is
// refused while it is dragged, so the pointer says so before the drop.
//
// The drop is acknowledged at once and handed on afterwards (dropped()),
// never from inside the drop: the program that dragged the file waits for
// the answer, and what follows asks the clerk questions.

#include <QObject>
#include <QString>

class QMimeData;
class QWidget;

class FileDrop : public QObject
{
    Q_OBJECT
public:
    enum class Kind { None, Picture, Table, Database, AccessDatabase };

    // Reads at most the file's first few kilobytes; a folder or a file that
    // cannot be read is None.
    static Kind kindOf(const QString &path);
    // The one local file of a drag and its kind; None for several files, a
    // remote address or what is no file.
    static Kind kindOf(const QMimeData *data, QString *path);

    explicit FileDrop(QObject *parent = nullptr);
    // Takes the drops on `target` (before the widget's own handling).
    void watch(QWidget *target);

Q_SIGNALS:
    void dropped(FileDrop::Kind kind, const QString &path);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Kind m_kind = Kind::None; // of the drag over the window, from its entering on
    QString m_path;
};
