#pragma once

// The translation of the table file module's failures into engine failures: the one place where
// a DbfFault becomes a result code.

#include "core/session/EngineFailure.h"
#include "dbf/DbfErrors.h"

namespace engine {

// The engine failure that error stands for, with the table and the field it names as context.
EngineFailure TableFileFailure(const DbfFormatError& error);

}  // namespace engine
