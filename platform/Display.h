#pragma once

// Whether the window has somewhere to show: a display (DISPLAY or WAYLAND_DISPLAY set), or
// QT_QPA_PLATFORM naming a Qt platform that needs none (offscreen, minimal, a frame buffer). It
// starts nothing of Qt, which would abort without a display.
bool DisplayAvailable();
