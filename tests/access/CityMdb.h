#pragma once
// A city database in the Access format as an office would have it: tblMap
// with Single positions and the ten category tables with an AutoNumber 编号,
// Text and a few Number, Currency, Date/Time, Yes/No and Memo columns, for
// the tests, the benchmark and the real-window suite.

#include "JetWriter.h"

namespace citymdb {

// `perCategory` placed items in each category, each with its tblMap row and
// its record; item i of a category is named "<caption><i>".
QList<jetwriter::Table> cityTables(int perCategory);

// The position in twips of item `i` (1-based) of category `c` (0-based).
QPointF itemPlace(int c, int i);

} // namespace citymdb
