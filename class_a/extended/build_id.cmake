# Writes OUTPUT, a header defining QELM_BUILD_ID: OVERRIDE when it is set, else the source
# revision git knows in SOURCE_DIR, as seven lower-case hexadecimal digits ("0000000" when there
# is none). Run at every build; the header is rewritten only when the identifier changes, so an
# unchanged revision rebuilds nothing.
# cmake -DSOURCE_DIR=... -DOUTPUT=... [-DOVERRIDE=...] -P build_id.cmake
set(build_id "${OVERRIDE}")
if(NOT build_id)
  execute_process(COMMAND git rev-parse --short=7 HEAD
                  WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_VARIABLE build_id OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(NOT build_id MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
  set(build_id "0000000")
endif()
file(WRITE "${OUTPUT}.new" "#define QELM_BUILD_ID \"${build_id}\"\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
