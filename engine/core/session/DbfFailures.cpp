/*
 * Turns a table file error into an engine failure: its fault picks the result code, its own text
 * stays the message.
 */
#include "core/session/DbfFailures.h"

#include "core/session/EngineResultCodes.h"

namespace engine {

namespace {

EngineResult ResultForFault(DbfFault fault) {
  switch (fault) {
    case DbfFault::kNotTableFile:
      return kNotATable;
    case DbfFault::kBadHeader:
      return kCorruptHeader;
    case DbfFault::kBadDescriptor:
      return kBadFieldDescriptor;
    case DbfFault::kCutShort:
      return kTruncatedTable;
    case DbfFault::kUnsupported:
      return kNotSupported;
    case DbfFault::kTooLarge:
      return kInvalidParameter;
  }
  // With no default label above, a compiler can warn of an unlisted DbfFault; such a value ends
  // here.
  return kInternalError;
}

}  // namespace

EngineFailure TableFileFailure(const DbfFormatError& error) {
  std::vector<std::string> context;
  // An empty name adds no entry, so context holds zero to two texts, table first.
  if (!error.Table().empty())
    context.push_back(TableContext(error.Table()));
  if (!error.Field().empty())
    context.push_back(FieldContext(error.Field()));
  return EngineFailure(ResultForFault(error.Fault()), error.what(), std::move(context));
}

}  // namespace engine
