// Compiled only by the layering test, which expects it not to compile: the table file module
// sits below the engine core and cannot see its headers.
#include "core/session/TableCursor.h"
