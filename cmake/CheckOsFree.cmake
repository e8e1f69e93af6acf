# Fails when the OS-free core, or a portable header of the platform seam, reaches the system by
# itself: includes anything but the standard library headers below, the core and the portable
# platform headers, or tells platforms apart with #if (only platform/native.h may). The core's
# text sits below the platform, which matches names with it, so it includes nothing but itself.
#   cmake -DSOURCE=<the src folder> -P CheckOsFree.cmake

cmake_minimum_required(VERSION 3.25)

# The standard headers the core may use: none of them reaches files, processes or signals.
set(Allowed
  algorithm any array bit bitset cassert cctype cerrno charconv chrono climits cmath compare
  concepts cstddef cstdint cstring deque exception functional initializer_list iterator limits
  locale map memory new numeric optional queue random ranges ratio set span stdexcept string
  string_view system_error tuple type_traits typeinfo unordered_map unordered_set utility variant
  vector)

file(GLOB_RECURSE coreFiles "${SOURCE}/core/*.h" "${SOURCE}/core/*.cpp")
file(GLOB seamHeaders "${SOURCE}/platform/*.h")
set(faults "")
foreach(path IN LISTS coreFiles seamHeaders)
  file(STRINGS "${path}" lines REGEX "^[ \t]*#[ \t]*(include|if)")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      if(NOT CMAKE_MATCH_1 IN_LIST Allowed)
        string(APPEND faults "${path}: includes <${CMAKE_MATCH_1}>\n")
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(included "${CMAKE_MATCH_1}")
      if(NOT included MATCHES "^(core/(text|reserving)/[^/]+|platform/[^/]+)$" OR
         (path MATCHES "/core/text/" AND NOT included MATCHES "^core/text/"))
        string(APPEND faults "${path}: includes \"${included}\"\n")
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*if" AND NOT path MATCHES "/platform/native\\.h$")
      string(APPEND faults "${path}: tells platforms apart: ${line}\n")
    endif()
  endforeach()
endforeach()

if(NOT coreFiles)
  string(APPEND faults "${SOURCE}/core: no files found\n")
endif()
if(faults)
  message(FATAL_ERROR "Not OS-free:\n${faults}")
endif()
