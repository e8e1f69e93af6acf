#pragma once

#include <string>
#include <string_view>

namespace core {

// The texts of the window's boxes, which are keyed by Windows system error numbers.

// "File access denied" for 5, "I/O error 183" for a number without a text of its own.
std::string IoErrorText(int errorCode);

// What the application's exception box shows for an error text: the text with a "." added
// when its last character sorts after ".".
std::string ExceptionDisplayText(std::string_view message);

}  // namespace core
