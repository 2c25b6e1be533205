// Access files from other projects' test suites (fixtures/peers, with their
// README and licences), each showing one hard case for a reader: every cell
// of every table, read through the reader process, must equal the value
// those projects' reference reader gives (NAME.expected.tsv), and the
// encrypted file must be refused as encrypted.

#include "AccessTests.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <charconv>

using namespace accesstests;
using accessdb::Kind;
using accessdb::Value;

namespace {

QString peer(const QString &name)
{
    return fixture(QStringLiteral("peers/") + name);
}

// The escapes of the expected files: \N is NULL; tab, line ends and the
// backslash are escaped, everything else stands for itself.
QString escaped(const QString &text)
{
    QString s;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': s += QStringLiteral("\\\\"); break;
        case '\t': s += QStringLiteral("\\t"); break;
        case '\n': s += QStringLiteral("\\n"); break;
        case '\r': s += QStringLiteral("\\r"); break;
        default: s += c;
        }
    }
    return s;
}

// The shortest decimal that reads back the same, written without an
// exponent: the digits of the shortest form, the point moved into place.
template <typename T>
QString fixedShortest(T v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const QString sci = QString::fromLatin1(buf, r.ptr - buf);
    const qsizetype e = sci.indexOf(QLatin1Char('e'));
    const bool negative = sci.startsWith(QLatin1Char('-'));
    QString digits = sci.left(e).remove(QLatin1Char('-')).remove(QLatin1Char('.'));
    const int exponent = sci.mid(e + 1).toInt();
    if (digits.count(QLatin1Char('0')) == digits.size())
        return QStringLiteral("0");
    // digits = d1 d2 ... dn, the value d1.d2...dn x 10^exponent
    QString out;
    if (exponent < 0)
        out = QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    else if (exponent + 1 >= digits.size())
        out = digits + QString(exponent + 1 - digits.size(), QLatin1Char('0'));
    else
        out = digits.left(exponent + 1) + QLatin1Char('.') + digits.mid(exponent + 1);
    return negative ? QLatin1Char('-') + out : out;
}

// A value as the expected files write it (their README).
QString expectedForm(const Value &v)
{
    const QVariant &raw = v.raw();
    switch (v.kind()) {
    case Kind::Null:
    case Kind::Unsupported:
        return QStringLiteral("\\N");
    case Kind::Text:
    case Kind::Decimal:
        return escaped(raw.toString());
    case Kind::Integer:
        return QString::number(raw.toLongLong());
    case Kind::Boolean:
        return raw.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Single:
        return fixedShortest(raw.toFloat());
    case Kind::Double:
        return fixedShortest(raw.toDouble());
    case Kind::Currency: {
        const qint64 units = raw.toLongLong();
        const quint64 magnitude = units < 0 ? quint64(0) - quint64(units) : quint64(units);
        return QStringLiteral("%1%2.%3")
            .arg(units < 0 ? QStringLiteral("-") : QString())
            .arg(magnitude / 10000)
            .arg(magnitude % 10000, 4, 10, QLatin1Char('0'));
    }
    case Kind::DateTime: {
        const QDateTime t = raw.toDateTime();
        return t.toString(t.time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz") : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
    case Kind::DateTimeExtended: {
        const QString iso = raw.toString();
        return iso.endsWith(QLatin1String(".0000000")) ? iso.chopped(8) : iso;
    }
    case Kind::Binary:
        return QStringLiteral("hex:") + QString::fromLatin1(raw.toByteArray().toHex());
    }
    return {};
}

struct Cell
{
    QString table;
    qint64 row;
    QString column;
    bool operator==(const Cell &) const = default;
};
size_t qHash(const Cell &c, size_t seed = 0)
{
    return qHashMulti(seed, c.table, c.row, c.column);
}

QHash<Cell, QString> expectedCells(const QString &path)
{
    QHash<Cell, QString> cells;
    const QList<QByteArray> lines = testsupport::readAll(path).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines.at(i).isEmpty())
            continue;
        const QList<QByteArray> f = lines.at(i).split('\t');
        if (f.size() != 4) {
            qWarning("%s line %lld: %d fields", qPrintable(path), static_cast<long long>(i + 1), int(f.size()));
            continue;
        }
        cells.insert({QString::fromUtf8(f.at(0)), f.at(1).toLongLong(), QString::fromUtf8(f.at(2))}, QString::fromUtf8(f.at(3)));
    }
    return cells;
}

// The five bytes code page 1252 leaves undefined come as U+FFFD or as the
// control character of the same number; both are right.
QString sameUndefined(QString text)
{
    for (const char16_t c : {u'\u0081', u'\u008d', u'\u008f', u'\u0090', u'\u009d'})
        text.replace(QChar(c), QChar(0xfffd));
    return text;
}

} // namespace

class tst_AccessPeers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyCellAsExpected_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("codePage");
        // Jet 3 files carry the code page of the system that wrote them.
        const QHash<QString, QString> jet3{{QStringLiteral("test2V1997.mdb"), QStringLiteral("1252")},
                                          {QStringLiteral("testIndexCodesV1997.mdb"), QStringLiteral("1252")},
                                          {QStringLiteral("charsetGBK.mdb"), QStringLiteral("936")}};
        const QStringList files = QDir(peer({})).entryList({QStringLiteral("*.expected.tsv")}, QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 13);
        for (const QString &expected : files) {
            const QString file = expected.chopped(int(qstrlen(".expected.tsv")));
            QTest::newRow(qPrintable(file)) << file << jet3.value(file, QStringLiteral("936"));
        }
    }
    void everyCellAsExpected()
    {
        QFETCH(QString, file);
        QFETCH(QString, codePage);
        QHash<Cell, QString> expected = expectedCells(peer(file + QStringLiteral(".expected.tsv")));
        QVERIFY(!expected.isEmpty());
        accessdb::OpenOptions options;
        options.codePage = codePage;
        QString error;
        const auto reader = openReader(peer(file), options, &error);
        QVERIFY2(reader, qPrintable(error));
        QStringList wrong;
        qint64 compared = 0;
        for (const accessdb::Table &t : reader->tables()) {
            qint64 row = 0;
            const bool ok = reader->readRows(t.name, [&](const accessdb::Row &values, const QString &) {
                ++row;
                for (qsizetype c = 0; c < t.columns.size(); ++c) {
                    const Cell cell{t.name, row, t.columns.at(c).name};
                    const QString got = sameUndefined(expectedForm(values.at(c)));
                    const auto want = expected.constFind(cell);
                    if (want == expected.constEnd()) {
                        wrong << QStringLiteral("%1 row %2 %3: not expected, read %4").arg(t.name).arg(row).arg(cell.column, got);
                    } else {
                        if (got != sameUndefined(*want))
                            wrong << QStringLiteral("%1 row %2 %3: read %4, expected %5").arg(t.name).arg(row).arg(cell.column, got, *want);
                        expected.erase(want);
                        ++compared;
                    }
                }
                return true;
            }, &error);
            QVERIFY2(ok, qPrintable(error));
        }
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            wrong << QStringLiteral("%1 row %2 %3: not read, expected %4").arg(it.key().table).arg(it.key().row).arg(it.key().column, *it);
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 of %2 cells wrong:\n").arg(wrong.size()).arg(compared + wrong.size()) +
                                              wrong.mid(0, 25).join(QLatin1Char('\n'))));
    }

    // The OLE value spread over several long-value pages is the test
    // suite's 22,970-byte file, byte for byte.
    void oleValueWhole()
    {
        accessdb::OpenOptions options;
        options.codePage = QStringLiteral("1252");
        QString error;
        const auto reader = openReader(peer(QStringLiteral("test2V1997.mdb")), options, &error);
        QVERIFY2(reader, qPrintable(error));
        QByteArray ole;
        qsizetype column = -1;
        for (const accessdb::Table &t : reader->tables()) {
            for (qsizetype c = 0; c < t.columns.size(); ++c) {
                if (t.columns.at(c).name == QLatin1String("RESERVED_BINARY_DATA"))
                    column = c;
            }
        }
        QVERIFY(column >= 0);
        QVERIFY(reader->readRows(QStringLiteral("MSP_PROJECTS"), [&](const accessdb::Row &row, const QString &damage) {
            [&] { QVERIFY2(damage.isEmpty(), qPrintable(damage)); }();
            ole = row.at(column).raw().toByteArray();
            return true;
        }, &error));
        QCOMPARE(ole.size(), 22970);
        QCOMPARE(ole, testsupport::readAll(peer(QStringLiteral("test2BinData.dat"))));
    }

    // Office encryption is named as encryption, not as damage; nothing is read.
    void encryptedRefusedAsEncrypted()
    {
        QString error;
        accessdb::Failure failure = accessdb::Failure::None;
        QVERIFY(!openReader(peer(QStringLiteral("office-agile-4.4.accdb")), {}, &error, &failure));
        QCOMPARE(failure, accessdb::Failure::Encrypted);
        QVERIFY2(error.contains(QStringLiteral("encrypted with a password")), qPrintable(error));
        // An unencrypted file of the same format is not taken for one.
        QVERIFY(!accessdb::readHeader(peer(QStringLiteral("calcFieldTestV2010.accdb"))).encrypted);
    }
};

CITYINFO_TEST_MAIN(tst_AccessPeers)
#include "tst_access_peers.moc"
