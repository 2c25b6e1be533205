#pragma once
// One placed item of the map as the model keeps it, and its identity: the
// category and the index, which together make its CtlName (usrHotel3).

#include <QHashFunctions>
#include <QRectF>
#include <QString>
#include <optional>

namespace map {

struct ItemKey
{
    int category = -1; // position in the catalogue
    int index = 0;

    bool isValid() const { return category >= 0; }
    // The category key and the index in decimal: usrHotel3.
    QString ctlName() const;
    // The key a stored CtlName names: a category key followed by the index
    // written as the program writes it; nullopt for anything else.
    static std::optional<ItemKey> fromCtlName(const QString &ctlName);
    // The key of a category key and an index text (as item references and
    // list keys carry them); nullopt when either names none.
    static std::optional<ItemKey> from(const QString &categoryKey, const QString &indexText);

    friend bool operator==(const ItemKey &a, const ItemKey &b)
    {
        return a.category == b.category && a.index == b.index;
    }
    friend bool operator<(const ItemKey &a, const ItemKey &b)
    {
        return a.category != b.category ? a.category < b.category : a.index < b.index;
    }
};

inline size_t qHash(const ItemKey &key, size_t seed = 0)
{
    return ::qHash((quint64(quint32(key.category)) << 32) | quint32(key.index), seed);
}

struct MapItem
{
    ItemKey key;
    QString name;  // the caption, and the name of its category record
    QRectF rect;   // twips, in the map's client area
    bool shown = true;
    bool blinking = false;
    bool phase = false; // the blink phase: toggled by every tick, kept when blinking stops
    bool lit = false;   // showing the highlight colour (set by a tick, cleared by a press)
    quint32 order = 0;  // stacking: an item lies above the ones with a lower order
    // The stamp of its row as last read or written; none while it is not
    // stored yet, or for a row stored before the stamps were.
    std::optional<qint64> stamp = std::nullopt;
    // Where its row puts it, as last read or written (twips): a refused
    // move goes back there.
    QPointF storedAt;
};

} // namespace map
