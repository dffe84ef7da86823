// The Edit menu's Cut, Copy, Paste and Select All for whatever text box has
// the focus. The desktop bundle routes these items to the focused control by
// itself; here a window gives them the control that had the focus.
#pragma once

#include <QString>

class QWidget;

enum class TEditCommand { Cut, Copy, Paste, SelectAll };

// Whether Command can act on Target now; when it cannot, Why says so in
// words a user reads as the item's tool tip.
bool EditCommandAvailable(QWidget* Target, TEditCommand Command, QString* Why = nullptr);

// Carries Command out on Target; false (and nothing done) when it is not
// available.
bool RunEditCommand(QWidget* Target, TEditCommand Command);
