#pragma once
// Shared pieces of the benchmarks: each measures a floor in the same run and
// prints the ratio to it, since these machines are shared and noisy.

#include "BenchTiming.h"
#include "db/Schema.h"
#include "platform/ProgramEnd.h"
#include "platform/Shell.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <memory>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

// The application as the benchmarks run it: offscreen unless a platform is
// chosen, the program's fonts, and the program's end observed rather than
// taken.
inline std::unique_ptr<QApplication> makeApplication(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    platform::installFontSubstitutes();
    QApplication::setFont(platform::songTiFont(9)); // as the program runs
    platform::setEndObserver([](int) {});
    return app;
}

// Makes a city database at `path` (the eleven tables) and runs `rows` in
// one transaction to put rows into it; false when any of it failed.
inline bool fillDatabase(const QString &path, const std::function<bool(QSqlDatabase &)> &rows)
{
    QString error;
    const bool ok = db::createCityDatabase(path, [&rows](QSqlDatabase &db, QString *why) {
        if (rows(db))
            return true;
        *why = db.lastError().text();
        return false;
    }, &error);
    if (!ok)
        std::fprintf(stderr, "bench: filling %s failed: %s\n", qPrintable(path), qPrintable(error));
    return ok;
}

// A value for a record column, of the kind offices type.
inline QString officeValue(const QString &column, int i)
{
    if (column.contains(QStringLiteral("电话")))
        return QStringLiteral("0871-%1").arg(6000000 + i * 7);
    if (column.contains(QStringLiteral("邮箱")))
        return QStringLiteral("office%1@Example.com").arg(i);
    if (column.contains(QStringLiteral("时间")))
        return QStringLiteral("8:30-17:30");
    if (column.contains(QStringLiteral("概况")) || column.contains(QStringLiteral("驻地")))
        return QStringLiteral("昆明市盘龙区北京路%1号，临近地铁站，交通便利").arg(i);
    return QString::number(i % 977);
}

// The median of `runs` timings of `fn`, in milliseconds.
inline double medianMs(int runs, const std::function<void()> &fn)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i)
        ms.push_back(msOf(fn));
    return median(std::move(ms));
}

// One line a measurement: "<what>: 12.3 ms, floor 10.1 ms, ratio 1.22 (target <= 2) ok".
inline bool report(const char *what, double ms, double floorMs, double target, double absoluteLimitMs = 0)
{
    const double ratio = ms / floorMs;
    bool ok = ratio <= target && (absoluteLimitMs <= 0 || ms <= absoluteLimitMs);
    std::printf("%s: %.3f ms, floor %.3f ms, ratio %.2f (target <= %.1f%s) %s\n", what, ms, floorMs, ratio, target,
                absoluteLimitMs > 0 ? qPrintable(QStringLiteral(", and <= %1 ms").arg(absoluteLimitMs, 0, 'f', 1)) : "",
                ok ? "ok" : "MISSED");
    std::fflush(stdout);
    return ok;
}

} // namespace bench
