/*
 * Builds the exception for a failed file operation, with a message composed from the system's
 * error text or supplied by the caller.
 */
#include <cstring>

#include "storage/FileSystem.h"

namespace engine {

// The base is initialized first, so the message is built before the arguments are moved.
FileError::FileError(std::string operation, std::filesystem::path path, int errorNumber)
    : std::runtime_error(operation + " " + path.string() + ": " + std::strerror(errorNumber)),
      operation_(std::move(operation)),
      path_(std::move(path)),
      errorNumber_(errorNumber) {}

FileError::FileError(std::string operation, std::filesystem::path path, int errorNumber,
                     const std::string& message)
    : std::runtime_error(message),
      operation_(std::move(operation)),
      path_(std::move(path)),
      errorNumber_(errorNumber) {}

}  // namespace engine
