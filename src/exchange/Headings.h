#pragma once
// The column headings of the exported tables. The import reads the same
// headings back, so a file the export wrote is a file the import takes.

#include <QString>

namespace exchange::heading {

inline const QString category = QStringLiteral("类别");
inline const QString ctlName = QStringLiteral("CtlName");
inline const QString name = QStringLiteral("名称");
inline const QString recordNumber = QStringLiteral("编号");
inline const QString leftTwips = QStringLiteral("左(缇)");
inline const QString topTwips = QStringLiteral("上(缇)");
inline const QString widthTwips = QStringLiteral("宽(缇)");
inline const QString heightTwips = QStringLiteral("高(缇)");
inline const QString leftPixels = QStringLiteral("左(像素)");
inline const QString topPixels = QStringLiteral("上(像素)");
// A place on a georeferenced map, degrees of its display system.
inline const QString longitude = QStringLiteral("经度");
inline const QString latitude = QStringLiteral("纬度");

// The name of the workbook's first sheet, the one with every placed item.
inline const QString allItemsSheet = QStringLiteral("全部图标");

} // namespace exchange::heading
