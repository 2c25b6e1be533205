#pragma once
// The ten facility categories and everything fixed per category: the control
// family on the main window, the menu command, the table and its name column,
// the record window, and the palette places. Every routine that works per
// category reads this table; none repeats its constants.

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace data {

struct Category
{
    QString key;          // control family name, prefix of CtlName (usrHotel ...)
    QString caption;      // palette text, menu caption, table name, window caption
    QString menuName;     // menu command that shows the record window
    QString nameColumn;   // the table's name column
    QString recordWindow; // object name of the record window
    int paletteTop;       // palette icon (element 1) top, twips; left is 0
    int templateLeft;     // template (element 0) place as designed, twips
    int templateTop;
    QStringList columns;  // table columns in the order the record window selects them
};

inline constexpr int kCategoryCount = 10;
inline constexpr int kPaletteLeft = 0;
inline constexpr int kItemWidth = 1095;  // twips, every palette icon
inline constexpr int kItemHeight = 540;

// In the order the program always treats them.
const std::array<Category, kCategoryCount> &categories();

// The category whose key equals `key` exactly (case-sensitive), if any.
const Category *categoryByKey(const QString &key);
// The category whose table (caption) is `caption`, if any.
const Category *categoryByCaption(const QString &caption);

// The name column in square brackets, as statements write it: [名称].
QString bracketed(const QString &name);

inline constexpr const char *kMapTable = "tblMap";

// The eleven tables the program expects: tblMap, then the ten category
// tables in catalogue order.
QStringList requiredTables();

} // namespace data
