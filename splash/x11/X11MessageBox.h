#pragma once

#include <string>

/// Shows `text` in a modal message box with an error icon, captioned `caption`, and waits until
/// it is dismissed (OK, Return, Escape or the close control). Does nothing without a display.
void showX11ErrorBox(const std::string& caption, const std::string& text);
