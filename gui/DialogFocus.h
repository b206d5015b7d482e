#pragma once

class QWidget;

/// After a dialog closes: gives the keyboard back to the window of `control` (without a window
/// manager nobody else does) and the focus to `control`, the control that opened the dialog or
/// the one to go on from.
void returnFocusTo(QWidget* control);
