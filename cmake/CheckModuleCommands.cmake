# cmake -DNINJA=... -DBUILD_DIR=... -DTARGET=testora -P CheckModuleCommands.cmake
#
# Fails when a command that building TARGET runs names a path in the
# command-line host (host/app) or uses Qt, cairo or FFmpeg: the module and its
# build tool depend only on host/sdk and the host libraries.
cmake_minimum_required(VERSION 3.25)
foreach(variable NINJA BUILD_DIR TARGET)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

execute_process(
  COMMAND ${NINJA} -C ${BUILD_DIR} -t commands ${TARGET}
  OUTPUT_VARIABLE commands
  RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR commands STREQUAL "")
  message(FATAL_ERROR "ninja -t commands ${TARGET} failed (${result})")
endif()

string(REGEX MATCHALL "[^ \n]*/host/app(/[^ \n]*)?" host_app "${commands}")
string(REGEX MATCHALL "[^ \n]*([Qq]t6|cairo|libav(format|codec|util)|libswscale)[^ \n]*"
  libraries "${commands}")
set(found ${host_app} ${libraries})
if(found)
  list(REMOVE_DUPLICATES found)
  list(JOIN found "\n  " listed)
  message(FATAL_ERROR "building ${TARGET} reaches outside the host libraries:\n  ${listed}")
endif()
string(REGEX MATCHALL "\n" lines "${commands}")
list(LENGTH lines count)
message(STATUS "${TARGET}: ${count} commands, none naming host/app, Qt, cairo or FFmpeg")
