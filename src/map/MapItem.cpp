/*
 * Converts an item's identity between the pair of category position and index and the texts that
 * name it, by way of the category catalogue; a text that names no category or no number gives
 * nullopt.
 */
#include "MapItem.h"

#include "data/MapItemId.h"

namespace map {

QString ItemKey::ctlName() const
{
    return isValid() ? data::ctlName(data::categories()[size_t(category)].key, index) : QString();
}

std::optional<ItemKey> ItemKey::fromCtlName(const QString &ctlName)
{
    const auto parts = data::splitCtlName(ctlName);
    const auto index = parts ? data::parseIndex(parts->remainder) : std::nullopt;
    if (!parts || !index)
        return std::nullopt;
    // The position is the distance from the first catalogue entry: the third one gives 2.
    return ItemKey{int(parts->category - &data::categories()[0]), *index};
}

std::optional<ItemKey> ItemKey::from(const QString &categoryKey, const QString &indexText)
{
    const data::Category *category = data::categoryByKey(categoryKey);
    bool isNumber = false;
    const int index = indexText.toInt(&isNumber);
    if (!category || !isNumber)
        return std::nullopt;
    return ItemKey{int(category - &data::categories()[0]), index};
}

} // namespace map
