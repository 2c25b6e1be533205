#pragma once
// What the reader process (cityinfo-access-reader) and its caller say to
// each other over the child's standard input and output: length-prefixed
// frames of a QDataStream. The caller reads every frame as hostile: a
// length beyond kMaxFrame, a frame that does not parse, or a value of a
// kind the table does not declare ends the conversation.

#include "access/AccessFormat.h"
#include "access/AccessReader.h"

#include <QByteArray>
#include <QDataStream>
#include <QList>

namespace accessdb::protocol {

inline constexpr quint32 kMaxFrame = quint32(512) << 20;
inline constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_4;

// Reader to caller.
enum class Reply : quint8 {
    Opened = 1,  // format, password flag, tables
    OpenFailed,  // failure, reason
    Rows,        // a batch of rows of the table asked for: damage text, then the values
    TableEnd,    // ok, error, rows read
};

// Caller to reader.
enum class Request : quint8 {
    ReadTable = 1, // table index
    Quit,
};

QByteArray frame(const QByteArray &payload);

// Takes whole frames off the front of `buffer`; false when the buffer
// holds something that cannot be a frame.
bool takeFrame(QByteArray *buffer, QByteArray *payload, bool *complete);

void writeValue(QDataStream &out, const Value &v);
bool readValue(QDataStream &in, Value *v);
void writeTable(QDataStream &out, const Table &t);
bool readTable(QDataStream &in, Table *t);

} // namespace accessdb::protocol
