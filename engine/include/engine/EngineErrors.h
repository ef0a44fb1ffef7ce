#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// A 16-bit engine result: 0 is success; any other value names the failure.
using EngineResult = std::uint16_t;

// A refusal by the table component or a routine using it, with a fixed English message.
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text that is not a valid value of the type it was read as.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the engine keeps about one failure beyond its result code: its own text, and the context
// that lets a user act (the file, the field, the record number), each as a short text.
struct EngineErrorEntry {
  EngineResult code = 0;
  std::string text;
  std::vector<std::string> context;
};

// An engine failure. The message is composed from the engine's texts for the failure: the text
// for the result code, then each entry's text and context. Texts are trimmed; an empty text, or
// one equal to an earlier one without regard to letter case, is left out; the rest are joined by
// line breaks. With no text at all the message is "Engine error $XXXX".
class EDBEngineError : public EDatabaseError {
 public:
  EDBEngineError(EngineResult code, std::string codeText, std::vector<EngineErrorEntry> entries);

  // The failure of an engine that has not started: "An error occurred while attempting to
  // initialize the database engine (error $XXXX)".
  static EDBEngineError EngineNotStarted(EngineResult code);

  EngineResult Code() const { return code_; }
  const std::vector<EngineErrorEntry>& Entries() const { return entries_; }

 private:
  EDBEngineError(EngineResult code, std::vector<EngineErrorEntry> entries, std::string message);

  EngineResult code_;
  std::vector<EngineErrorEntry> entries_;
};
