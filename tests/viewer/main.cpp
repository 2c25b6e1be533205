// The viewer's test executable: the picture control, its navigation and
// hook, and the map viewer window, each a test class of its own. Test
// functions named on the command line run in the class that has them.

#include "TestSupport.h"

#include <QMetaMethod>

QObject *makePictureControlTests();
QObject *makeNavigationTests();
QObject *makeMapViewerTests();

namespace {
bool hasSlot(const QObject *tests, const QString &name)
{
    const QMetaObject *meta = tests->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (QString::fromLatin1(meta->method(i).name()) == name)
            return true;
    }
    return false;
}

// Whether the class should run: no function named at all, or one of its own.
bool selected(const QObject *tests, const QList<QObject *> &all, const QStringList &args)
{
    bool anyNamed = false;
    for (const QString &arg : args) {
        const QString name = arg.section(QLatin1Char(':'), 0, 0);
        for (const QObject *t : all)
            anyNamed = anyNamed || hasSlot(t, name);
        if (hasSlot(tests, name))
            return true;
    }
    return !anyNamed;
}
} // namespace

int main(int argc, char *argv[])
{
    testsupport::useOffscreenByDefault();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QApplication::setQuitOnLastWindowClosed(false);

    const QList<QObject *> all = {makePictureControlTests(), makeNavigationTests(), makeMapViewerTests()};
    const QStringList args = QCoreApplication::arguments().mid(1);
    QStringList passOn;
    for (const QString &arg : args) {
        bool isFunction = false;
        for (const QObject *t : all)
            isFunction = isFunction || hasSlot(t, arg.section(QLatin1Char(':'), 0, 0));
        if (!isFunction)
            passOn << arg;
    }
    int status = 0;
    for (QObject *tests : all) {
        if (!selected(tests, all, args))
            continue;
        QStringList own = {QCoreApplication::arguments().first()};
        own << passOn;
        for (const QString &arg : args) {
            if (hasSlot(tests, arg.section(QLatin1Char(':'), 0, 0)))
                own << arg;
        }
        status |= QTest::qExec(tests, own);
    }
    qDeleteAll(all);
    return status;
}
