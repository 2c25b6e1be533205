#pragma once
// Qt's own captions of its standard dialogs (OK, Cancel, Yes, No ...) in
// Chinese, as the rest of the interface is: 确定, 取消, 是, 否.

#include <QString>

class QTranslator;

namespace platform {

// Loads Qt's Chinese translation of its standard dialogs (qtbase_zh_CN.qm)
// from `folder`, or from Qt's own translations folder when `folder` is
// empty, and installs it into the application. Returns the installed
// translator (owned by the application), or nullptr when the file is not
// there: the buttons then keep Qt's English captions and one line on stderr
// says so.
QTranslator *installQtTranslation(const QString &folder = {});

} // namespace platform
