#include "platform/arguments.h"

namespace platform {

// Linux hands the bytes over as they were given: UTF-8 or not, they are the names to use.
std::vector<std::string> CommandArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace platform
