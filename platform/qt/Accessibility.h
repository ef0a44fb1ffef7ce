#pragma once

// Has Qt's accessibility give each drop-down list of the program its accessible name as its
// name. Qt's own interface gives, on this platform, the item shown as the name of the list and
// leaves the name set for it unused, so a screen reader says "/ [root], combo box" and nothing
// of what is chosen there. Lists without a name of their own keep that behaviour. Called by
// every control that makes one; only the first call does anything.
void NameDropDownListsForAccessibility();
