/*
 * Turns tables and values into bytes for the pipe between the reader and its caller, and back.
 * frame() and takeFrame() mark where a message begins and ends; the write and read functions
 * handle what is inside it. Each pair must keep the same fields in the same order, since nothing
 * in the stream names them. The streams come from the caller, who sets the same version at both
 * ends.
 */
#include "ReaderProtocol.h"

#include <QTimeZone>
#include <cstring>

namespace accessdb::protocol {

// The length goes first, lowest byte first: a payload of 300 bytes starts with 2C 01 00 00. It
// must stay within kMaxFrame, or takeFrame() refuses it.
QByteArray frame(const QByteArray &payload)
{
    QByteArray out(4, Qt::Uninitialized);
    const quint32 size = quint32(payload.size());
    for (int i = 0; i < 4; ++i)
        out[i] = char(size >> (8 * i));
    return out + payload;
}

// True with complete unset means that more bytes are needed. A length of 5 with 7 bytes in the
// buffer waits, as the whole frame takes 9, and the buffer is left as it was.
bool takeFrame(QByteArray *buffer, QByteArray *payload, bool *complete)
{
    *complete = false;
    if (buffer->size() < 4)
        return true;
    quint32 size = 0;
    // Without the cast to quint8, a byte of 0x80 or more could turn negative and set the higher
    // bits too.
    for (int i = 0; i < 4; ++i)
        size |= quint32(quint8(buffer->at(i))) << (8 * i);
    // Checked before waiting for the rest, so a senseless length does not make the buffer grow
    // towards it.
    if (size > kMaxFrame)
        return false;
    if (buffer->size() < 4 + qsizetype(size))
        return true;
    *payload = buffer->mid(4, size);
    buffer->remove(0, 4 + size);
    *complete = true;
    return true;
}

void writeValue(QDataStream &out, const Value &v)
{
    out << quint8(v.kind());
    const QVariant &raw = v.raw();
    switch (v.kind()) {
    // Nothing follows the kind for these two.
    case Kind::Null:
    case Kind::Unsupported:
        break;
    case Kind::Text:
    case Kind::Decimal:
    case Kind::DateTimeExtended:
        out << raw.toString();
        break;
    case Kind::Integer:
    case Kind::Currency:
        out << qint64(raw.toLongLong());
        break;
    case Kind::Single:
        out << raw.toFloat();
        break;
    case Kind::Double:
        out << raw.toDouble();
        break;
    case Kind::DateTime:
        out << qint64(raw.toDateTime().toMSecsSinceEpoch());
        break;
    case Kind::Boolean:
        out << raw.toBool();
        break;
    case Kind::Binary:
        out << raw.toByteArray();
        break;
    }
}

bool readValue(QDataStream &in, Value *v)
{
    quint8 kind = 0;
    in >> kind;
    switch (Kind(kind)) {
    case Kind::Null:
        *v = Value();
        break;
    case Kind::Text:
    case Kind::Decimal:
    case Kind::DateTimeExtended: {
        QString s;
        in >> s;
        *v = Kind(kind) == Kind::Text      ? Value::text(s)
             : Kind(kind) == Kind::Decimal ? Value::decimal(s)
                                           : Value::dateTimeExtended(s);
        break;
    }
    case Kind::Integer:
    case Kind::Currency: {
        qint64 n = 0;
        in >> n;
        *v = Kind(kind) == Kind::Integer ? Value::integer(n) : Value::currency(n);
        break;
    }
    case Kind::Single: {
        float f = 0;
        in >> f;
        *v = Value::single(f);
        break;
    }
    case Kind::Double: {
        double d = 0;
        in >> d;
        *v = Value::real(d);
        break;
    }
    case Kind::DateTime: {
        // Only the instant travels, in milliseconds; the value read is in UTC whatever zone the
        // written one had.
        qint64 ms = 0;
        in >> ms;
        *v = Value::dateTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
        break;
    }
    case Kind::Boolean: {
        bool b = false;
        in >> b;
        *v = Value::boolean(b);
        break;
    }
    case Kind::Binary: {
        QByteArray b;
        in >> b;
        *v = Value::binary(b);
        break;
    }
    default:
        return false;
    }
    // A short read leaves the zero or empty default in the value, and only the status shows it, so
    // the caller must drop the value on false.
    return in.status() == QDataStream::Ok;
}

void writeTable(QDataStream &out, const Table &t)
{
    out << t.name << qint64(t.rowCount) << quint32(t.columns.size());
    for (const Column &c : t.columns)
        out << c.name << quint8(c.kind) << qint32(c.typeNumber) << c.unsupported;
}

bool readTable(QDataStream &in, Table *t)
{
    qint64 rows = 0;
    quint32 columns = 0;
    in >> t->name >> rows >> columns;
    if (in.status() != QDataStream::Ok || columns > 65535)
        return false;
    t->rowCount = rows;
    t->columns.clear();
    for (quint32 i = 0; i < columns; ++i) {
        Column c;
        quint8 kind = 0;
        qint32 type = 0;
        in >> c.name >> kind >> type >> c.unsupported;
        // Checked before the cast, so a column never gets a kind beyond the last one declared.
        if (kind > quint8(Kind::Unsupported))
            return false;
        c.kind = Kind(kind);
        c.typeNumber = type;
        t->columns << c;
    }
    return in.status() == QDataStream::Ok;
}

} // namespace accessdb::protocol
