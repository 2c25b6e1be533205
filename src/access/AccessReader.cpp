#include "AccessReader.h"

#include <charconv>
#include <cmath>

namespace accessdb {
namespace {

template <typename T>
QString shortest(T v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, r.ptr - buf);
}

QString currencyText(qint64 units)
{
    const bool negative = units < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(units) : quint64(units);
    QString s = QString::number(magnitude / 10000);
    QString fraction = QStringLiteral("%1").arg(magnitude % 10000, 4, 10, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (!fraction.isEmpty())
        s += QLatin1Char('.') + fraction;
    return negative ? QLatin1Char('-') + s : s;
}

std::optional<double> numberOf(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// "yyyy-MM-ddTHH:mm:ss.fffffff" as a text box shows a date: the time only
// when there is one, the fraction without its trailing zeros.
QString extendedText(const QString &iso)
{
    QString date = iso.left(10);
    QString time = iso.mid(11, 8);
    QString fraction = iso.mid(20);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (!fraction.isEmpty())
        time += QLatin1Char('.') + fraction;
    else if (time == QLatin1String("00:00:00"))
        return date;
    return date + QLatin1Char(' ') + time;
}

} // namespace

namespace {
constexpr std::pair<Failure, const char *> kFailureNames[] = {
    {Failure::None, "none"},
    {Failure::NotAccess, "not-access"},
    {Failure::Encrypted, "encrypted"},
    {Failure::Password, "password"},
    {Failure::Damaged, "damaged"},
    {Failure::MissingTables, "missing-tables"},
    {Failure::UnsupportedColumn, "unsupported-column"},
    {Failure::CodePage, "code-page"},
    {Failure::Exists, "exists"},
    {Failure::Busy, "busy"},
    {Failure::Write, "write"},
    {Failure::DiskFull, "disk-full"},
    {Failure::ReadOnly, "read-only"},
    {Failure::ReaderCrashed, "reader-crashed"},
    {Failure::ReaderTimedOut, "reader-timed-out"},
    {Failure::ReaderMemory, "reader-memory"},
    {Failure::ReaderMissing, "reader-missing"},
    {Failure::Cancelled, "cancelled"},
};
} // namespace

QString failureName(Failure f)
{
    for (const auto &[failure, name] : kFailureNames) {
        if (failure == f)
            return QString::fromLatin1(name);
    }
    return {};
}

Failure failureFromName(const QString &name)
{
    for (const auto &[failure, text] : kFailureNames) {
        if (name == QLatin1String(text))
            return failure;
    }
    return Failure::Damaged;
}

QString Value::toText() const
{
    switch (m_kind) {
    case Kind::Null:
        return {};
    case Kind::Text:
    case Kind::Decimal:
        return m_value.toString();
    case Kind::Integer:
        return QString::number(m_value.toLongLong());
    case Kind::Single:
        return shortest(m_value.toFloat());
    case Kind::Double:
        return shortest(m_value.toDouble());
    case Kind::Currency:
        return currencyText(m_value.toLongLong());
    case Kind::DateTime: {
        const QDateTime t = m_value.toDateTime();
        const QTime time = t.time();
        if (time == QTime(0, 0))
            return t.toString(QStringLiteral("yyyy-MM-dd"));
        return t.toString(time.msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    case Kind::Boolean:
        return m_value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Binary:
        return QString::fromLatin1(m_value.toByteArray().toHex());
    case Kind::DateTimeExtended:
        return extendedText(m_value.toString());
    case Kind::Unsupported:
        break;
    }
    return {};
}

std::optional<double> Value::toNumber() const
{
    switch (m_kind) {
    case Kind::Integer:
        return double(m_value.toLongLong());
    case Kind::Single:
    case Kind::Text:
    case Kind::Decimal:
        // A Single as the decimal it prints as, so 1234.56 stays 1234.56.
        return numberOf(toText());
    case Kind::Double:
        // NaN and the infinities are bytes no Access number holds; SQLite
        // would store NaN as NULL.
        if (!std::isfinite(m_value.toDouble()))
            return std::nullopt;
        return m_value.toDouble();
    case Kind::Currency:
        return double(m_value.toLongLong()) / 10000.0;
    default:
        return std::nullopt;
    }
}

std::optional<qint64> Value::toInteger() const
{
    switch (m_kind) {
    case Kind::Integer:
        return m_value.toLongLong();
    case Kind::Currency:
        if (m_value.toLongLong() % 10000 == 0)
            return m_value.toLongLong() / 10000;
        return std::nullopt;
    case Kind::Text:
    case Kind::Decimal: {
        bool ok = false;
        const qint64 v = m_value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return v;
        [[fallthrough]];
    }
    case Kind::Single:
    case Kind::Double: {
        const std::optional<double> d = toNumber();
        if (d && std::trunc(*d) == *d && std::fabs(*d) < 9.0e15)
            return qint64(*d);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace accessdb
