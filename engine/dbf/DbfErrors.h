#pragma once

// The failures of the table file module. Each carries a message a user can act on; the table
// engine turns them into engine failures with its own codes (core/DbfFailures.h), and the table
// component turns a refused value into its conversion error.

#include <filesystem>
#include <stdexcept>
#include <string>

namespace engine {

// What is wrong with a table file, or with a table this module is asked to lay out.
enum class DbfFault {
  kNotTableFile,   // not a dBASE or FoxPro table at all
  kBadHeader,      // the header contradicts itself
  kBadDescriptor,  // a field descriptor that cannot be used
  kCutShort,       // the file ends before what its header promises
  kUnsupported,    // a valid table this module cannot read (encrypted)
  kTooLarge,       // fields that do not fit a record or a header
};

// A table file, or a requested layout, that cannot be used. The message says what is wrong; the
// table and the field are named where known, for the engine to add as context.
class DbfFormatError : public std::runtime_error {
 public:
  DbfFormatError(DbfFault fault, const std::string& message, std::filesystem::path table = {},
                 std::string field = {})
      : std::runtime_error(message),
        fault_(fault),
        table_(std::move(table)),
        field_(std::move(field)) {}

  DbfFault Fault() const { return fault_; }
  const std::filesystem::path& Table() const { return table_; }
  const std::string& Field() const { return field_; }

 private:
  DbfFault fault_;
  std::filesystem::path table_;
  std::string field_;
};

// A text that is not a valid value of the field it is to be stored in.
class DbfValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A field of a kind this module reads but does not write.
class DbfUnwritableFieldError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace engine
