#pragma once
// The small pictures of the program, drawn as vectors on a 24-unit grid
// (16 for the list and toolbar images) and rendered natively at each size,
// so the 2x variants are sharp rather than enlarged.

#include <QImage>
#include <QString>

class Pictograms
{
public:
    // The ten category keys, in catalogue order.
    static const QStringList &categoryKeys();

    // A coloured badge with a white rim and a white symbol: it reads on the
    // dark satellite picture and on a plain window alike.
    static QImage category(const QString &key, int size);
    // The map item control's own picture: a neutral map pin.
    static QImage defaultPin(int size);
    // The entry icon of the building lists: a small building.
    static QImage listItem(int size);
    // The floating toolbar's magnifiers.
    static QImage zoom(bool in, int size);
};
