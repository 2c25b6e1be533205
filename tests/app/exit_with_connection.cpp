// The program's connection is still open when the application object goes
// away, as in a program that leaves without closing it: the process must
// still end cleanly (exit status 0), not crash in its exit handlers.

#include "TestSupport.h"

#include "app/clsCurrentDb.h"
#include "platform/Shell.h"

#include <QTemporaryDir>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    testsupport::useOffscreenByDefault();
    auto app = std::make_unique<QApplication>(argc, argv);
    QTemporaryDir folder;
    platform::setProgramFolderOverride(folder.path());
    if (!testsupport::ProgramFolder::createDatabase(folder.filePath(QStringLiteral("Data.mdb"))) || !CurrentDb()) {
        std::fprintf(stderr, "the connection did not open\n");
        return 1;
    }
    app.reset();
    return 0;
}
