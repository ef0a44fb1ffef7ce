#pragma once

#include <string>

class TForm;

// The plain message dialog: modal, over owner (a window of the program, or nullptr for none),
// centred on the screen, the given caption, no icon, the text word-wrapped to at most half the
// screen's width, and one "OK" button that is both the default (Enter) and the cancel (Esc)
// button. Returns when the user has closed it. ShowMessage (Application.h) shows it as the
// program does.
void ShowMessageDialog(const std::string& text, const std::string& caption, TForm* owner);
