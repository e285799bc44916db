# The sanitizers a build is made with: TESTORA_SANITIZE, as -fsanitize=
# takes them (the asan preset: address,undefined; tsan: thread; fuzz:
# fuzzer-no-link,address,undefined). Added to every target's compile and
# link options, after the builder's own flags, which stay as given.
set(TESTORA_SANITIZE "" CACHE STRING "Sanitizers to build with, as -fsanitize= takes them")
if(TESTORA_SANITIZE)
  string(REPLACE "," ";" sanitizers "${TESTORA_SANITIZE}")
  set(compile ${sanitizers})
  if("undefined" IN_LIST sanitizers)
    # Float-to-integer overflow is undefined too, though not in the group.
    list(APPEND compile float-cast-overflow)
  endif()
  list(JOIN compile "," compile)
  add_compile_options(-fsanitize=${compile} -fno-omit-frame-pointer)
  if(NOT "thread" IN_LIST sanitizers)
    # Every finding stops the program, so that a test fails on it.
    add_compile_options(-fno-sanitize-recover=all)
  endif()
  # libFuzzer's own runtime is linked into the fuzzers alone (fuzz/).
  set(fuzzing OFF)
  if("fuzzer-no-link" IN_LIST sanitizers)
    set(fuzzing ON)
  endif()
  list(REMOVE_ITEM sanitizers fuzzer-no-link)
  list(JOIN sanitizers "," link)
  add_link_options(-fsanitize=${link})
  if("address" IN_LIST sanitizers AND NOT fuzzing AND NOT WIN32)
    # The programs the suite runs are linked at a fixed address (not
    # position-independent): the sanitizers' data for each check and each
    # global makes millions of pointers in testora-host and the larger tests,
    # which a position-independent program relocates at every start, a
    # quarter of the CPU its start costs. The code and its checks are
    # compiled the same.
    add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>")
  endif()
endif()
