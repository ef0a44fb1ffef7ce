#pragma once

#include <string>

// Text as the user reads it, which each backend compares with its toolkit's rules.

// Compares two UTF-8 texts without regard to letter case: negative, zero or positive.
int CompareIgnoringCase(const std::string& a, const std::string& b);
