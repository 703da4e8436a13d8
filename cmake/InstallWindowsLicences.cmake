# Install-time script of cmake/WindowsRuntime.cmake: writes licences\NAME.txt into the program
# folder for every library of the configured list (cmake/windows-licences.cmake.in) that the
# folder ships. A shipped library whose licence text is missing on the build machine fails the
# install: a release never goes out without its notices.
# Input: zt_licence_list, zt_destination.

function(zt_shipped_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TITLE;TERMS;SOURCE" "SHIPS;TEXTS")
  set(shipped "")
  foreach(file IN LISTS arg_SHIPS)
    if(EXISTS "${zt_destination}/${file}")
      list(APPEND shipped "${file}")
    endif()
  endforeach()
  if(NOT shipped)
    return()
  endif()
  list(JOIN shipped ", " shipped_text)
  set(notice "${arg_TITLE}\n\nShipped as: ${shipped_text}\n\nLicence: ${arg_TERMS}\n\nSource: ${arg_SOURCE}\n")
  foreach(text IN LISTS arg_TEXTS)
    if(NOT EXISTS "${text}")
      message(FATAL_ERROR "${name} ships (${shipped_text}) but its licence text ${text} is not on this machine: "
                          "scripts/setup.sh --for-tests installs the Debian packages that hold it.")
    endif()
    file(READ "${text}" body)
    string(APPEND notice "\n==============================================================================\n\n${body}")
  endforeach()
  file(WRITE "${zt_destination}/licences/${name}.txt" "${notice}")
endfunction()

file(REMOVE_RECURSE "${zt_destination}/licences")
include("${zt_licence_list}")
