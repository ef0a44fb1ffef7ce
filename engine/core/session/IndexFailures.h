#pragma once

// The translation of the index file module's failures into engine failures, beside DbfFailures for
// the table file module.

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "core/indexes/DeletionFlags.h"
#include "core/session/EngineFailure.h"
#include "core/session/EngineResultCodes.h"
#include "mdx/MdxErrors.h"

namespace engine {

// Runs body, turning the index module's failures into engine failures with table as their context:
// a damaged file (kCorruptIndex), what the engine cannot handle (kNotSupported), a request the
// index refuses (kInvalidParameter), a value that cannot be a key (kInvalidFieldValue), and two
// records with one key in a tag that allows each key once (kKeyViolation, naming the key and both
// records, and a deleted one as such when deletion can tell).
template <typename Body>
decltype(auto) TranslatingIndexFailures(const std::filesystem::path& table,
                                        const DeletionFlags* deletion, Body&& body) {
  try {
    return body();
  } catch (const DuplicateKeyError& error) {
    const auto name = [&](std::uint32_t record) {
      const bool deleted = deletion != nullptr && deletion->IsDeleted(record);
      return std::to_string(record) + (deleted ? " (deleted)" : "");
    };
    throw EngineFailure(kKeyViolation,
                        "Records " + name(error.FirstRecord()) + " and " +
                            name(error.SecondRecord()) + " have the same key '" + error.Key() +
                            "', which the index tag " + error.Tag() + " allows only once.",
                        {TableContext(table)});
  } catch (const MdxCorruptError& error) {
    throw EngineFailure(kCorruptIndex, error.what(), {TableContext(table)});
  } catch (const MdxUnsupportedError& error) {
    throw EngineFailure(kNotSupported, error.what(), {TableContext(table)});
  } catch (const MdxRequestError& error) {
    throw EngineFailure(kInvalidParameter, error.what(), {TableContext(table)});
  } catch (const IndexKeyError& error) {
    throw EngineFailure(kInvalidFieldValue, error.what(), {TableContext(table)});
  }
}

template <typename Body>
decltype(auto) TranslatingIndexFailures(const std::filesystem::path& table, Body&& body) {
  return TranslatingIndexFailures(table, nullptr, std::forward<Body>(body));
}

}  // namespace engine
