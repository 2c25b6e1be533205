#pragma once
// Identity of a map item: CtlName = category key followed by the item's
// index in decimal (usrHotel3). The reverse mapping tests the ten keys in
// catalogue order for being contained in the text (case-sensitive); the
// index is what remains once every occurrence of the key is removed.

#include "data/Catalogue.h"

#include <QString>
#include <optional>

namespace data {

inline constexpr int kMaxIndex = 32767; // indexes are 16-bit signed

QString ctlName(const QString &key, int index);

struct CtlNameParts
{
    const Category *category = nullptr; // the first key contained in the text
    QString remainder;                   // the text without that key
};

// The category a text names and what is left of it; nullopt when no key is
// contained.
std::optional<CtlNameParts> splitCtlName(const QString &text);

// The remainder as an index: a whole decimal number from 0 to 32767 written
// the way ctlName writes it (no sign, no blanks, no leading zeros).
std::optional<int> parseIndex(const QString &remainder);

} // namespace data
