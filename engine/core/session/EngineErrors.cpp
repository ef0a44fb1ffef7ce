#include "engine/EngineErrors.h"

#include <cstdio>
#include <string_view>

#include "common/AsciiText.h"

namespace {

// A text in a message loses the white space and control characters (line breaks, tabs) around
// it, not only the pad bytes of a stored value.
std::string_view Trimmed(std::string_view text) {
  const auto isPad = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && isPad(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isPad(text.back()))
    text.remove_suffix(1);
  return text;
}

std::string Hex4(EngineResult code) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%.4X", static_cast<unsigned>(code));
  return digits;
}

// The code's text, then each entry's text and its context, trimmed, with empty texts and texts
// repeating an earlier one (ignoring case) left out, one per line.
std::string ComposeMessage(EngineResult code, std::string_view codeText,
                           const std::vector<EngineErrorEntry>& entries) {
  std::vector<std::string_view> texts;
  const auto add = [&texts](std::string_view text) {
    text = Trimmed(text);
    if (text.empty())
      return;
    for (std::string_view earlier : texts) {
      if (engine::EqualIgnoringCase(earlier, text))
        return;
    }
    texts.push_back(text);
  };
  add(codeText);
  for (const EngineErrorEntry& entry : entries) {
    add(entry.text);
    for (const std::string& context : entry.context)
      add(context);
  }
  if (texts.empty())
    return "Engine error $" + Hex4(code);
  std::string message;
  for (std::string_view text : texts) {
    if (!message.empty())
      message += '\n';
    message += text;
  }
  return message;
}

}  // namespace

EDBEngineError::EDBEngineError(EngineResult code, std::string codeText,
                               std::vector<EngineErrorEntry> entries)
    : EDBEngineError(code, entries, ComposeMessage(code, codeText, entries)) {}

EDBEngineError::EDBEngineError(EngineResult code, std::vector<EngineErrorEntry> entries,
                               std::string message)
    : EDatabaseError(message), code_(code), entries_(std::move(entries)) {}

EDBEngineError EDBEngineError::EngineNotStarted(EngineResult code) {
  return EDBEngineError(
      code, {},
      "An error occurred while attempting to initialize the database engine (error $" + Hex4(code) +
          ")");
}
