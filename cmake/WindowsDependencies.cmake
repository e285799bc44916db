# The libraries of the Windows build (cross-compiled with mingw-w64): the
# header-only ones from the build machine's Debian packages, GoogleTest
# built from Debian's sources with the cross compiler. Qt, FFmpeg, cairo,
# libsndfile and libelf have no Windows build here; what needs them is left
# out of this build.
find_package(Threads REQUIRED)

# Only the packages' own folders, never the build machine's /usr/include
# (its C library's headers would shadow the cross toolchain's): a folder in
# the build tree with a link to each.
set(TESTORA_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/header-only)
foreach(entry boost:boost/config.hpp CLI:CLI/CLI.hpp nlohmann:nlohmann/json.hpp)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 folder)
  list(GET entry 1 probe)
  set(source /usr/include/${folder})
  if(NOT EXISTS /usr/include/${probe})
    message(FATAL_ERROR "/usr/include/${probe} is missing: run scripts/install-deps")
  endif()
  file(MAKE_DIRECTORY ${TESTORA_HEADER_ONLY_DIR})
  file(CREATE_LINK ${source} ${TESTORA_HEADER_ONLY_DIR}/${folder} SYMBOLIC)
endforeach()
foreach(target Boost::headers CLI11::CLI11 nlohmann_json::nlohmann_json)
  add_library(${target} INTERFACE IMPORTED)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TESTORA_HEADER_ONLY_DIR})
endforeach()

if(TESTORA_BUILD_TESTS)
  set(TESTORA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian: googletest)")
  if(NOT EXISTS ${TESTORA_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "no GoogleTest sources in ${TESTORA_GOOGLETEST_SOURCE}: run scripts/install-deps")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  # Linked into each test program, as the runtime is.
  set(BUILD_SHARED_LIBS OFF)
  add_subdirectory(${TESTORA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(library gtest gtest_main gmock gmock_main)
    # GoogleTest's own code is not held to the project's warnings.
    target_compile_options(${library} PRIVATE -w)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
  include(GoogleTest)
endif()
