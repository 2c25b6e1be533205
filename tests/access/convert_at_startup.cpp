// test-access-startup PATH: the start-up conversion of PATH as the program
// runs it (AccessConversion), without its windows, printing the outcome;
// for tests that kill the program while it converts. Test use only.

#include "app/AccessStartup.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: test-access-startup PATH\n");
        return 2;
    }
    app::AccessConversion conversion;
    QObject::connect(&conversion, &app::AccessConversion::finished, &app,
                     [](app::AccessConversion::Outcome outcome, const QString &reason) {
                         std::printf("%s\n%s\n", outcome == app::AccessConversion::Outcome::Converted ? "converted" : "not converted",
                                     qPrintable(reason));
                         QCoreApplication::exit(outcome == app::AccessConversion::Outcome::Converted ? 0 : 1);
                     });
    conversion.start(app.arguments().at(1));
    return app.exec();
}
