#pragma once
// The undo and redo of the map: every placing, move, rename and removal of
// an item that this clerk made is one step of a QUndoStack. A step knows
// the item's tblMap row before and after it, and the category record that
// went with it (by its 编号); undoing writes the row and the record back as
// they were before, doing it again writes them as they were after, each in
// one transaction, all of it or nothing. A step whose row or record is no
// longer as it left them (another clerk has changed the item since) is
// refused, and taken off the history, since it can never apply again.
//
// The map's scene and the record windows do their changes through here, so
// that each is recorded as the step it is: a drag (press to release, or a
// run of arrow keys) is one move.

#include "map/MapModel.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSqlRecord>
#include <QUndoStack>
#include <QVariant>
#include <optional>

class QWidget;

namespace map {

class MapHistory : public QObject
{
    Q_OBJECT
public:
    // The steps kept; older ones are forgotten.
    static constexpr int kUndoLimit = 500;

    explicit MapHistory(MapModel *model);

    QUndoStack *stack() { return &m_stack; }

    // The scene's part. A press on a palette icon made the item (it is
    // stored on its release); a press on an item, or the first of a run of
    // arrow keys, starts a move; the release stores the item as
    // MapModel::SaveMapItem does and records the placing or the move.
    void placed(const ItemKey &key);
    void moveStarted(const ItemKey &key);
    bool saveRelease(const ItemKey &key, QString *error);

    // The record windows' part: as MapModel::renameItem and removeItem,
    // recorded as a step. `recordNumber` is the 编号 of the record the window
    // writes or deletes (invalid: none, and the step has no record part).
    bool renameItem(const ItemKey &key, const QString &name, const QVariant &recordNumber,
                    const MapModel::RecordWrite &writeRecord, QString *error,
                    MapModel::Refused *refused = nullptr);
    bool removeItem(const ItemKey &key, const QVariant &recordNumber, const MapModel::RecordWrite &deleteRecord,
                    QString *error, MapModel::Refused *refused = nullptr);

    // Undoes the last step (does the last undone one again), stored at once.
    // A refusal is told to the user in a message owned by `owner`; false then.
    bool undo(QWidget *owner);
    bool redo(QWidget *owner);

    // The category record that goes with a step.
    struct RecordPart
    {
        enum class Kind { None, Row, Name };
        Kind kind = Kind::None;
        QVariant number;           // 编号; for a placing found when it is first undone
        bool presentAfter = false; // Row: the record exists after the step (a placing) or before it (a removal)
        QString name;              // Row: its name where it exists
        QSqlRecord row;            // Row: every column, as it was when last deleted
        QString nameBefore;        // Name: the name column before and after
        QString nameAfter;
    };
    struct Step
    {
        enum class Kind { Place, Move, Rename, Remove };
        Kind kind;
        ItemKey key;
        std::optional<MapModel::StoredItem> before;
        std::optional<MapModel::StoredItem> after;
        RecordPart record;
    };

private:
    void push(const Step &step);
    bool apply(Step &step, bool back, QString *error, bool *changed);
    bool step(bool back, QWidget *owner);

    MapModel *m_model;
    QUndoStack m_stack;
    QSet<ItemKey> m_unsaved;           // placed from the palette, not stored yet
    QHash<ItemKey, QPointF> m_moveFrom; // where a move started, twips
};

} // namespace map
