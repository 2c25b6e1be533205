#pragma once

#include <QString>

class QWidget;

// A modal message box with the given text, buttons and icon (flags in the
// message box encoding), titled with the application title and owned by
// the asking window; returns the answer code.
int ShowMessage(const QString &text, int flags, QWidget *owner);
