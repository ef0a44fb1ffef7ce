#pragma once

#include "WindowDriving.h"
#include "support/TestFolder.h"

// Helpers for tests that drive windows the way a user does, under Qt's offscreen platform: those
// of every toolkit (WindowDriving.h), and the test folders of the engine's tests.
