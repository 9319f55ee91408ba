# Installs the build into PREFIX (emptied first) and checks what a user gets there: both programs,
# corvala's desktop entry (valid by desktop-file-validate) and its icon, and a corvalc that runs
# from the prefix with the build tree out of reach of its search paths.
# cmake -DBUILD_DIR=... -DPREFIX=... -DDESKTOP_FILE_VALIDATE=... -P install_check.cmake
foreach(var BUILD_DIR PREFIX)
  if(NOT ${var})
    message(FATAL_ERROR "install_check: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected bin/corvalc bin/corvala share/applications/corvala.desktop
             share/icons/hicolor/64x64/apps/corvala.png)
foreach(path ${expected})
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

if(NOT DESKTOP_FILE_VALIDATE)
  message(FATAL_ERROR "desktop-file-validate is missing (scripts/install-deps installs it)")
endif()
execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${PREFIX}/share/applications/corvala.desktop"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate refuses corvala.desktop: ${out}")
endif()

# Neither program may look into the build tree for a library: no run path survives the install.
execute_process(COMMAND readelf -d "${PREFIX}/bin/corvalc" "${PREFIX}/bin/corvala"
                OUTPUT_VARIABLE dynamic RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "readelf failed on the installed programs")
endif()
if(dynamic MATCHES "R(UN)?PATH")
  message(FATAL_ERROR "an installed program keeps a run path:\n${dynamic}")
endif()

# Run from the prefix, in a folder of its own, so that nothing is found beside the build.
execute_process(COMMAND "${PREFIX}/bin/corvalc" -h WORKING_DIRECTORY "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "installed corvalc -h exited ${result}: ${err}")
endif()
if(NOT out MATCHES "^usage: corvalc \\[args\\] host sourcefile \\[destfile\\]")
  message(FATAL_ERROR "installed corvalc -h printed no usage text:\n${out}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
