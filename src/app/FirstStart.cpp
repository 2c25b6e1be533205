/*
 * Offers a new, empty database on a first start and creates it if the user agrees; on false,
 * LocateDatabase() goes on to its own prompt.
 */
#include "FirstStart.h"

#include "db/Schema.h"
#include "platform/Prompt.h"
#include "platform/Shell.h"

#include <QDir>

namespace app {

bool offerEmptyDatabase(const QString &path)
{
    if (!platform::programFolderIsUserData())
        return false;
    const QString question = QStringLiteral("还没有数据库。是否在您的数据文件夹中新建一个空数据库?\n%1\n\n"
                                            "选择“否”可以输入已有数据库的位置。")
                                 .arg(QDir::toNativeSeparators(path));
    // Any answer other than Yes counts as No, and nothing is created.
    if (platform::MsgBox(question, platform::vbYesNo | platform::vbQuestion) != platform::vbYes)
        return false;
    QString why;
    if (db::createCityDatabase(path, {}, &why))
        return true;
    platform::reportFailure(QStringLiteral("新建数据库失败: "), why);
    return false;
}

} // namespace app
