#pragma once

#include <QString>

// A modal message box with the given text, buttons and icon (flags in the
// message box encoding), titled with the application title; returns the
// answer code.
int ShowMessage(const QString &text, int flags);
