# The project's warning flags, for its own targets only: each links
# testora_warnings privately. Whether warnings are errors is the builder's
# choice (CMAKE_COMPILE_WARNING_AS_ERROR: on in the presets and CI, off in a
# plain build), so a stranger's compiler with new warnings still builds it.
add_library(testora_warnings INTERFACE)
target_compile_options(testora_warnings INTERFACE
  # GCC and Clang, and MinGW's GCC, which is the same family.
  "$<$<COMPILE_LANG_AND_ID:CXX,GNU,Clang,AppleClang>:-Wall;-Wextra>"
  "$<$<COMPILE_LANG_AND_ID:C,GNU,Clang,AppleClang>:-Wall;-Wextra>"
  # MSVC's own flags.
  "$<$<COMPILE_LANG_AND_ID:CXX,MSVC>:/W4>"
  "$<$<COMPILE_LANG_AND_ID:C,MSVC>:/W4>")

# GCC 12 at -O3 warns of overlapping copies inside libstdc++'s own
# std::string (GCC bug 105329: the sizes it names are impossible); nothing in
# our code overlaps, and GCC 13 no longer reports it. Only the targets whose
# string code it trips on link this.
add_library(testora_gcc12_string_warning INTERFACE)
target_compile_options(testora_gcc12_string_warning INTERFACE
  "$<$<AND:$<COMPILE_LANG_AND_ID:CXX,GNU>,$<VERSION_GREATER_EQUAL:$<CXX_COMPILER_VERSION>,12>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>")
