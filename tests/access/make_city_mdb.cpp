// test-make-city-mdb PATH [PER-CATEGORY]: writes an Access-format (Jet 4)
// city database for the real-window suite. Test use only.

#include "CityMdb.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: test-make-city-mdb PATH [PER-CATEGORY]\n");
        return 2;
    }
    QString error;
    if (!jetwriter::writeJet4(args.at(1), citymdb::cityTables(args.size() == 3 ? args.at(2).toInt() : 3), &error)) {
        std::fprintf(stderr, "test-make-city-mdb: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
