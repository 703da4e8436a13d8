# What the installed libplist header offers, found by compiling against it, not by its version:
# newer releases free every buffer with plist_mem_free and count dates from 1970, and mark the
# older functions deprecated. The answers become definitions of the one file that wraps them.
include(CheckCXXSourceCompiles)
include(CMakePushCheckState)

cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_INCLUDES ${LIBPLIST_INCLUDE_DIRS})
set(CMAKE_REQUIRED_LIBRARIES PkgConfig::LIBPLIST)
set(CMAKE_REQUIRED_QUIET ON)
check_cxx_source_compiles([[
#include <plist/plist.h>
int main() { plist_mem_free(nullptr); return 0; }
]] ZT_PLIST_HAS_MEM_FREE)
check_cxx_source_compiles([[
#include <plist/plist.h>
#include <cstdint>
int main() { int64_t seconds = 0; plist_get_unix_date_val(nullptr, &seconds); return 0; }
]] ZT_PLIST_HAS_UNIX_DATE)
cmake_pop_check_state()

set(ZT_PLIST_API_DEFINITIONS "")
foreach(answer ZT_PLIST_HAS_MEM_FREE ZT_PLIST_HAS_UNIX_DATE)
  if(${answer})
    list(APPEND ZT_PLIST_API_DEFINITIONS ${answer})
  endif()
endforeach()
foreach(answer ZT_PLIST_HAS_MEM_FREE ZT_PLIST_HAS_UNIX_DATE)
  if(${answer})
    set(${answer}_TEXT yes)
  else()
    set(${answer}_TEXT no)
  endif()
endforeach()
message(STATUS "libplist ${LIBPLIST_VERSION}: plist_mem_free ${ZT_PLIST_HAS_MEM_FREE_TEXT}, "
               "plist_get_unix_date_val ${ZT_PLIST_HAS_UNIX_DATE_TEXT}")
