/*
 * Builds the text of a duplicate key failure; the base class is initialised first, so the message
 * reads the tag and key before they are moved into the members.
 */
#include "mdx/MdxErrors.h"

namespace engine {

DuplicateKeyError::DuplicateKeyError(std::string tag, std::string key, std::uint32_t firstRecord,
                                     std::uint32_t secondRecord)
    : std::runtime_error("Key violation: records " + std::to_string(firstRecord) + " and " +
                         std::to_string(secondRecord) + " have the same key '" + key +
                         "' in the unique index tag " + tag),
      tag_(std::move(tag)),
      key_(std::move(key)),
      firstRecord_(firstRecord),
      secondRecord_(secondRecord) {}

}  // namespace engine
