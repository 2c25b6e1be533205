// cityinfo-initdb PATH: writes an empty city database with the eleven
// tables. It never touches an existing file.

#include "data/EmptyDatabase.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: cityinfo-initdb PATH\n");
        return 2;
    }
    const QString path = args.at(1);
    QString error;
    if (!data::createEmptyDatabase(path, &error)) {
        std::fprintf(stderr, "cityinfo-initdb: %s: %s\n", qPrintable(path), qPrintable(error));
        return 1;
    }
    return 0;
}
