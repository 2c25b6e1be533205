#pragma once
// The finder's and the distance window's text boxes start with a text of
// their design ("Find", "Note") that the user means to replace: whenever
// such a box gets the focus its whole text is selected, so typing replaces
// it instead of adding to it.

class QLineEdit;
class QPlainTextEdit;

namespace tools {

void selectAllOnFocus(QLineEdit *box);
void selectAllOnFocus(QPlainTextEdit *box);

} // namespace tools
