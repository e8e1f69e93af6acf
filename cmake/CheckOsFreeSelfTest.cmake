# The check itself, on folders made for it: a clean core passes, and each way of reaching the
# system fails it.
#   cmake -DCHECK=<CheckOsFree.cmake> -DSCRATCH=<an empty folder to use> -P CheckOsFreeSelfTest.cmake

cmake_minimum_required(VERSION 3.25)

function(run_check source expectPass what)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(expectPass AND NOT result EQUAL 0)
    message(FATAL_ERROR "the check refused ${what}")
  elseif(NOT expectPass AND result EQUAL 0)
    message(FATAL_ERROR "the check let ${what} through")
  endif()
endfunction()

set(clean "#pragma once\n#include <string>\n#include \"core/text/utf8.h\"\n#include \"platform/error.h\"\n")
set(cases
  "an OS header|#include <unistd.h>"
  "a header of a system folder|#include <sys/stat.h>"
  "stdio|#include <cstdio>"
  "the filesystem library|#include <filesystem>"
  "a platform's own header|#include \"platform/linux/file_descriptor.h\""
  "a test on the platform|#ifdef _WIN32\n#endif")
file(REMOVE_RECURSE "${SCRATCH}")
file(WRITE "${SCRATCH}/clean/core/reserving/a.h" "${clean}")
file(WRITE "${SCRATCH}/clean/core/text/b.h" "#pragma once\n#include \"core/text/utf8.h\"\n")
file(WRITE "${SCRATCH}/clean/platform/native.h" "#ifdef _WIN32\n#endif\n")
run_check("${SCRATCH}/clean" TRUE "a clean core")
set(number 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 what)
  list(GET fields 1 line)
  math(EXPR number "${number} + 1")
  file(WRITE "${SCRATCH}/${number}/core/reserving/a.h" "${clean}")
  file(WRITE "${SCRATCH}/${number}/core/reserving/b.cpp" "${line}\n")
  run_check("${SCRATCH}/${number}" FALSE "${what} in the core")
  file(REMOVE "${SCRATCH}/${number}/core/reserving/b.cpp")
  file(WRITE "${SCRATCH}/${number}/platform/seam.h" "${line}\n")
  run_check("${SCRATCH}/${number}" FALSE "${what} in a seam header")
endforeach()
foreach(above IN ITEMS "core/reserving/reserving.h" "platform/error.h")
  math(EXPR number "${number} + 1")
  file(WRITE "${SCRATCH}/${number}/core/text/a.h" "#include \"${above}\"\n")
  run_check("${SCRATCH}/${number}" FALSE "the text reaching up to ${above}")
endforeach()
file(REMOVE_RECURSE "${SCRATCH}")
