# cmake -DOBJDUMP=... -DMODULE=.../testora.dll -DEXPECTED=xImportEntry -P CheckModuleExports.cmake
#
# Fails unless the DLL's export table names exactly EXPECTED: one export,
# undecorated (no @N, no leading underscore), nothing of the runtime's.
cmake_minimum_required(VERSION 3.25)
foreach(variable OBJDUMP MODULE EXPECTED)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

execute_process(
  COMMAND ${OBJDUMP} -p ${MODULE}
  OUTPUT_VARIABLE headers
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed (${result})")
endif()

# The names follow "[Ordinal/Name Pointer] Table", one "[   N] name" a line,
# up to the first blank line.
string(FIND "${headers}" "[Ordinal/Name Pointer] Table" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${MODULE} has no export table")
endif()
string(SUBSTRING "${headers}" ${start} -1 table)
string(FIND "${table}" "\n\n" end)
if(NOT end EQUAL -1)
  string(SUBSTRING "${table}" 0 ${end} table)
endif()
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]*" entries "${table}")
set(names)
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL EXPECTED)
  list(JOIN names ", " listed)
  message(FATAL_ERROR "${MODULE} exports [${listed}], not exactly ${EXPECTED}")
endif()
