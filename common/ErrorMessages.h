#pragma once

#include <exception>
#include <string>
#include <string_view>

// What the program says of a failure, the same from the window and from the shell.

// The message of the exception being handled; call it only inside a catch block. An exception
// that carries no message gives "An error of an unknown kind occurred".
std::string CurrentExceptionMessage();

// The message of failure, as CurrentExceptionMessage gives it.
std::string ExceptionMessage(const std::exception_ptr& failure);

// The text the default error box shows for an exception's message: the message, with a full
// stop added when it is not empty and its last character comes after "." in character-code
// order (a letter, a digit, "?", ":"). A message that ends in ".", a space, "!", "'" or ")" is
// shown as it is.
std::string ErrorBoxText(std::string_view message);
