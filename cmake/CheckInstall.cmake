# cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake
#
# Installs the build in BUILD_DIR into PREFIX (emptied first) and runs the
# installed host with its default module. It fails unless the installed host
# finds the installed module, and the host and the module find the installed
# host libraries, none of them reaching back into the build tree.
cmake_minimum_required(VERSION 3.25)
foreach(variable BUILD_DIR PREFIX)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
get_filename_component(BUILD_DIR "${BUILD_DIR}" ABSOLUTE)
get_filename_component(PREFIX "${PREFIX}" ABSOLUTE)

# The installed layout, as the build was configured.
file(STRINGS ${BUILD_DIR}/CMakeCache.txt cached
  REGEX "^(CMAKE_INSTALL_BINDIR|TESTORA_INSTALL_PLUGINDIR|TESTORA_INSTALL_GSTPLUGINDIR):")
foreach(line IN LISTS cached)
  string(REGEX MATCH "^([A-Z_]+):[A-Z]+=(.*)$" _ "${line}")
  set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()
if(NOT CMAKE_INSTALL_BINDIR OR NOT TESTORA_INSTALL_PLUGINDIR)
  message(FATAL_ERROR "${BUILD_DIR} is not a configured build of this project")
endif()

file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  OUTPUT_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD_DIR} failed (${result})")
endif()

set(host ${PREFIX}/${CMAKE_INSTALL_BINDIR}/testora-host)
if(NOT EXISTS ${host} AND EXISTS ${host}.exe)
  set(host ${host}.exe)
endif()
if(NOT EXISTS ${host})
  message(FATAL_ERROR "the install holds no host (${host})")
endif()

# The installed host names the module in the installed plug-ins folder as its
# default.
execute_process(COMMAND ${host} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
string(REGEX MATCH "default: ([^)]*)\\)" _ "${help}")
set(module "${CMAKE_MATCH_1}")
get_filename_component(module_dir "${module}" DIRECTORY)
if(NOT result EQUAL 0 OR NOT module_dir STREQUAL "${PREFIX}/${TESTORA_INSTALL_PLUGINDIR}"
   OR NOT EXISTS "${module}")
  message(FATAL_ERROR "the installed host's default module is '${module}', "
    "not one in ${PREFIX}/${TESTORA_INSTALL_PLUGINDIR}")
endif()

# What the host and the module load, found through their own run paths; the
# GStreamer plug-in too, where the build has it.
set(modules ${module})
if(TESTORA_INSTALL_GSTPLUGINDIR AND EXISTS ${PREFIX}/${TESTORA_INSTALL_GSTPLUGINDIR}/libgsttestora.so)
  list(APPEND modules ${PREFIX}/${TESTORA_INSTALL_GSTPLUGINDIR}/libgsttestora.so)
endif()
# The Qt window's library, which the host loads only when a command asks for it.
file(GLOB presenter ${PREFIX}/${TESTORA_INSTALL_LIBDIR}/libqtpresenter.so)
list(APPEND modules ${presenter})
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES ${host}
  MODULES ${modules}
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  CONFLICTING_DEPENDENCIES_PREFIX conflicting)
set(from_build)
foreach(file IN LISTS resolved)
  string(FIND "${file}" "${PREFIX}/" in_prefix)
  string(FIND "${file}" "${BUILD_DIR}/" in_build)
  if(in_build EQUAL 0 AND NOT in_prefix EQUAL 0)
    list(APPEND from_build ${file})
  endif()
endforeach()
if(unresolved OR from_build OR conflicting_FILENAMES)
  message(FATAL_ERROR "the installed files do not load from the install alone:\n"
    "  not found: ${unresolved}\n  from the build tree: ${from_build}\n"
    "  found twice: ${conflicting_FILENAMES}")
endif()

# And it loads it: describing a clip takes the module's answers.
execute_process(COMMAND ${host} describe OUTPUT_VARIABLE description
  ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR description STREQUAL "")
  message(FATAL_ERROR "the installed host could not describe a clip with its module "
    "(${result}):\n${errors}${description}")
endif()
# And with no argument, list scans the installed plug-ins folder.
execute_process(COMMAND ${host} list OUTPUT_VARIABLE listed RESULT_VARIABLE result)
string(FIND "${listed}" "${module}: " at)
if(NOT result EQUAL 0 OR at EQUAL -1)
  message(FATAL_ERROR "the installed host's list does not name ${module} (${result}):\n${listed}")
endif()
message(STATUS "installed into ${PREFIX}: ${host} loads ${module}")
