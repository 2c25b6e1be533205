/*
 * Joins a category key and an index into a name and takes such a name apart again, splitCtlName
 * leaving the remainder for parseIndex to judge.
 */
#include "MapItemId.h"

namespace data {

QString ctlName(const QString &key, int index)
{
    return key + QString::number(index);
}

std::optional<CtlNameParts> splitCtlName(const QString &text)
{
    for (const Category &c : categories()) {
        if (text.contains(c.key)) {
            QString rest = text;
            rest.remove(c.key);
            return CtlNameParts{&c, rest};
        }
    }
    return std::nullopt;
}

std::optional<int> parseIndex(const QString &remainder)
{
    // Five digits hold 32767 and cannot overflow toInt: 99999 converts and then fails the range
    // test.
    if (remainder.isEmpty() || remainder.size() > 5)
        return std::nullopt;
    for (const QChar ch : remainder) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
    }
    // 07 is refused, a lone 0 passes.
    if (remainder.size() > 1 && remainder.front() == QLatin1Char('0'))
        return std::nullopt;
    const int value = remainder.toInt();
    if (value > kMaxIndex)
        return std::nullopt;
    return value;
}

} // namespace data
