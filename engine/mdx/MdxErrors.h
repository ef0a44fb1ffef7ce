#pragma once

// The failures of the production index module. Each carries a message a user can act on; the
// table engine turns them into engine errors with its own codes and adds the table's context.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace engine {

// An index file that cannot be used as it stands: the message says what is wrong and where (the
// file, the tag, the page).
class MdxCorruptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A valid index, or a request, that this engine cannot handle: a tag layout, key expression, key
// type or option it does not support.
class MdxUnsupportedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request the index refuses as it stands: a tag name already taken, too many tags, a name or
// key length out of range.
class MdxRequestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A field value that cannot be made into a key (a numeric field holding no number, an impossible
// date). The message names the value; the caller adds the record.
class IndexKeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Two records with the same key in a tag that allows each key once.
class DuplicateKeyError : public std::runtime_error {
 public:
  DuplicateKeyError(std::string tag, std::string key, std::uint32_t firstRecord,
                    std::uint32_t secondRecord);

  const std::string& Tag() const { return tag_; }
  // The key as text (a character key without its pad spaces, a number, a date as YYYYMMDD).
  const std::string& Key() const { return key_; }
  std::uint32_t FirstRecord() const { return firstRecord_; }
  std::uint32_t SecondRecord() const { return secondRecord_; }

 private:
  std::string tag_;
  std::string key_;
  std::uint32_t firstRecord_;
  std::uint32_t secondRecord_;
};

}  // namespace engine
