# The libraries the project is built on, all from Debian's packages
# (scripts/install-deps installs them).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsDependencies.cmake)
else()
  find_package(PkgConfig REQUIRED)
  find_package(Threads REQUIRED)
  find_package(Boost 1.74 REQUIRED)
  find_package(CLI11 REQUIRED)
  find_package(nlohmann_json 3 REQUIRED)
  pkg_check_modules(LIBELF REQUIRED IMPORTED_TARGET libelf)

  # The packages of testora-host's optional parts (below).
  find_package(Qt6 QUIET COMPONENTS Widgets)
  pkg_check_modules(CAIRO QUIET IMPORTED_TARGET cairo fontconfig)
  pkg_check_modules(SNDFILE QUIET IMPORTED_TARGET sndfile)
  pkg_check_modules(FFMPEG QUIET IMPORTED_TARGET libavformat libavcodec libavutil libswscale)
  pkg_check_modules(FFTW QUIET IMPORTED_TARGET fftw3f)
  pkg_check_modules(EBUR128 QUIET IMPORTED_TARGET libebur128)
  if(FFMPEG_FOUND AND FFTW_FOUND AND EBUR128_FOUND)
    set(TESTORA_FFMPEG_FOUND TRUE)
  endif()
  set(TESTORA_CAIRO_FOUND ${CAIRO_FOUND})
  set(TESTORA_SNDFILE_FOUND ${SNDFILE_FOUND})
  set(TESTORA_QT_FOUND ${Qt6_FOUND})

  if(TESTORA_BUILD_TESTS)
    find_package(GTest REQUIRED)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    include(GoogleTest)
  endif()
  if(TESTORA_BUILD_BENCH)
    find_package(benchmark REQUIRED)
  endif()
endif()

# testora-host's optional parts, each on by default where its packages are
# found; asked for, a part's packages must be there. Without a part, the
# commands and outputs that need it say that they are not in this build.
#   FFMPEG   export and verify (FFmpeg's libraries; verify also FFTW and libebur128)
#   CAIRO    PNG pictures: frame --out, info --bitmap, peaks --out
#   SNDFILE  audio (WAV files)
#   QT       settings edit --ui qt (the Qt 6 Widgets presenter)
foreach(part FFMPEG CAIRO SNDFILE QT)
  if(NOT TESTORA_${part}_FOUND)
    set(TESTORA_${part}_FOUND FALSE)
  endif()
  option(TESTORA_WITH_${part} "Build testora-host's parts that need ${part}" ${TESTORA_${part}_FOUND})
  if(TESTORA_WITH_${part} AND NOT TESTORA_${part}_FOUND)
    message(FATAL_ERROR "TESTORA_WITH_${part} is on but its packages are not found: "
      "run scripts/install-deps, or configure with -DTESTORA_WITH_${part}=OFF")
  endif()
endforeach()

# The GStreamer plug-in (host/gst), built by default where GStreamer's
# development files are found.
if(NOT WIN32)
  pkg_check_modules(GSTREAMER QUIET IMPORTED_TARGET
    gstreamer-1.0>=1.22 gstreamer-base-1.0 gstreamer-video-1.0 gstreamer-audio-1.0)
endif()
if(NOT GSTREAMER_FOUND)
  set(GSTREAMER_FOUND FALSE)
endif()
option(TESTORA_WITH_GSTREAMER "Build the GStreamer plug-in gsttestora" ${GSTREAMER_FOUND})
if(TESTORA_WITH_GSTREAMER)
  if(NOT GSTREAMER_FOUND)
    message(FATAL_ERROR "TESTORA_WITH_GSTREAMER is on but GStreamer 1.22's development files are "
      "not found: run scripts/install-deps, or configure with -DTESTORA_WITH_GSTREAMER=OFF")
  endif()
  if(TESTORA_BUILD_TESTS OR TESTORA_BUILD_BENCH)
    pkg_check_modules(GSTREAMER_APP REQUIRED IMPORTED_TARGET gstreamer-app-1.0)
  endif()
endif()
