# cmake -DNINJA=... -DBUILD_DIR=... -DSOURCE_DIR=... -DPART=export -DOTHER=verify
#     -P CheckPartIsolation.cmake
#
# Fails when testora-host's part PART (host/app/PART, the library
# testora_app_PART) reaches into the part OTHER: when a command that building
# the library runs names OTHER's sources, or when one of PART's files includes
# one of OTHER's headers. Export and verify share the module session and the
# outputs, never each other.
cmake_minimum_required(VERSION 3.25)
foreach(variable NINJA BUILD_DIR SOURCE_DIR PART OTHER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

execute_process(
  COMMAND ${NINJA} -C ${BUILD_DIR} -t commands testora_app_${PART}
  OUTPUT_VARIABLE commands
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR commands STREQUAL "")
  message(FATAL_ERROR "ninja -t commands testora_app_${PART} failed (${result})")
endif()
string(REGEX MATCHALL "[^ \n]*/host/app/${OTHER}/[^ \n]*" found "${commands}")

file(GLOB_RECURSE files ${SOURCE_DIR}/host/app/${PART}/*.h ${SOURCE_DIR}/host/app/${PART}/*.cpp)
foreach(file IN LISTS files)
  file(STRINGS ${file} includes REGEX "^#include \"${OTHER}/")
  foreach(include IN LISTS includes)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    list(APPEND found "${name}: ${include}")
  endforeach()
endforeach()

if(found)
  list(REMOVE_DUPLICATES found)
  list(JOIN found "\n  " listed)
  message(FATAL_ERROR "host/app/${PART} reaches into host/app/${OTHER}:\n  ${listed}")
endif()
list(LENGTH files count)
message(STATUS "host/app/${PART}: ${count} files, none reaching into host/app/${OTHER}")
