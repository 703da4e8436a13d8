# Install-time script of cmake/WindowsRuntime.cmake: copies into the program folder every DLL
# that the given programs and plugins import, and those DLLs' own imports, found in
# zt_runtime_folders; a DLL found there nor among Windows's own (zt_system_dlls) fails the
# install. Windows matches DLL names without regard to case, so the names are matched so here.
# (file(GET_RUNTIME_DEPENDENCIES) lowercases the names and then looks them up case-sensitively,
# which misses Qt6Core.dll on a Linux file system.)
# Then strips every program and DLL of the folder.
# Input: zt_binaries, zt_runtime_folders, zt_system_dlls, zt_objdump, zt_strip, zt_destination.

set(available_names "")
set(available_paths "")
foreach(folder IN LISTS zt_runtime_folders)
  file(GLOB dlls "${folder}/*.dll")
  foreach(dll IN LISTS dlls)
    get_filename_component(name "${dll}" NAME)
    string(TOLOWER "${name}" lower)
    list(FIND available_names "${lower}" known)
    if(known EQUAL -1)
      list(APPEND available_names "${lower}")
      list(APPEND available_paths "${dll}")
    endif()
  endforeach()
endforeach()

set(pending ${zt_binaries})
set(done "")
set(to_install "")
while(pending)
  list(POP_FRONT pending binary)
  execute_process(COMMAND "${zt_objdump}" -p "${binary}" OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${zt_objdump} cannot read ${binary}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${headers}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" name "${import}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" lower)
    list(FIND done "${lower}" seen)
    if(NOT seen EQUAL -1)
      continue()
    endif()
    list(APPEND done "${lower}")
    list(FIND available_names "${lower}" index)
    list(FIND zt_system_dlls "${lower}" system)
    if(lower MATCHES "^(api|ext)-ms-win-" OR NOT system EQUAL -1)
      continue()
    elseif(NOT index EQUAL -1)
      list(GET available_paths ${index} path)
      list(APPEND to_install "${path}")
      list(APPEND pending "${path}")
    else()
      message(FATAL_ERROR "${name}, imported by ${binary}, is neither in ${zt_runtime_folders} "
                          "nor one of Windows's own DLLs (scripts/tools/windows-system-dlls.txt)")
    endif()
  endforeach()
endwhile()

file(INSTALL ${to_install} DESTINATION "${zt_destination}")
# What is shipped carries no symbols: the programs, the plugins and every DLL beside them. The
# compiler's runtime DLLs come with their debugging sections and symbol tables (4.3 MB of
# libstdc++, 2 MB once stripped), the programs with their symbol tables.
file(GLOB_RECURSE shipped "${zt_destination}/*.exe" "${zt_destination}/*.dll")
foreach(binary IN LISTS shipped)
  execute_process(COMMAND "${zt_strip}" --strip-all "${binary}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${zt_strip} cannot strip ${binary}")
  endif()
endforeach()
