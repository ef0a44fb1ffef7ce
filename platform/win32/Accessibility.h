#pragma once

#include <windows.h>

#include <string>

// Gives a control the name that screen readers say for it, through the system's accessibility
// annotation (the name of its client object), in place of the one they would guess from the
// window's text or from a label before it. Does nothing where the system has no annotation.
void NameForScreenReaders(HWND control, const std::string& name);
