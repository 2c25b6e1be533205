#pragma once
// The ten record windows are one family: they differ only in the constants
// below. Each category of the catalogue has exactly one member.

#include "data/Catalogue.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>

namespace records {

struct RecordWindowMember
{
    struct Row
    {
        QString column; // the bound column
        int field;      // the txtFields index of the text box on this row
    };

    const data::Category *category;
    QSize clientSize;      // twips
    QString selectStatement; // the record source as designed, spaces and all
    QList<Row> rows;       // from the top row down
    int nameField;         // txtFields index bound to the category's name column
    QRect grid;            // twips, as designed
    bool followsPosition;  // the navigation caption shows "Record: n"
    QString deletePrompt;  // followed by the name and "的信息?"
    int rowStep;           // twips between the tops of two rows

    QString windowName() const { return category->recordWindow; }
    QString caption() const { return category->caption; }
    // The column bound to txtFields(field), or empty text.
    QString columnOf(int field) const;
};

inline constexpr int kFirstRowTop = 60;     // twips
inline constexpr int kLabelLeft = 120;
inline constexpr int kLabelWidth = 1815;
inline constexpr int kLabelHeight = 255;
inline constexpr int kFieldLeft = 2040;
inline constexpr int kFieldWidth = 3375;
inline constexpr int kFieldHeight = 285;
inline constexpr int kButtonBarHeight = 300;
inline constexpr int kButtonWidth = 1095;
inline constexpr int kButtonHeight = 300;
inline constexpr int kDataControlHeight = 330;
inline constexpr int kGridGap = 30; // between the grid and the button bar

// In catalogue order.
const std::array<RecordWindowMember, data::kCategoryCount> &recordWindowMembers();

// The member of the category with this key, or nullptr.
const RecordWindowMember *memberFor(const QString &categoryKey);

} // namespace records
