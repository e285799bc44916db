# cmake --install: testora-host and the host libraries it and the module load,
# and the module in the plug-ins folder. The run paths set at the top level
# let the installed files find each other wherever the prefix is.
# The Windows build has neither the Qt presenter nor (yet) every command.
set(TESTORA_INSTALLED_TARGETS
  testora_framewell
  testora_pellin
  testora_pixwright
  testora_platform
  testora_qelcore
  testora_qelmediatypes
  testora_qelplimo
  testora_qelui
  testora_qelworkspace)
foreach(target testora-host testora_qtpresenter)
  if(TARGET ${target})
    list(APPEND TESTORA_INSTALLED_TARGETS ${target})
  endif()
endforeach()
install(TARGETS ${TESTORA_INSTALLED_TARGETS}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${TESTORA_INSTALL_LIBDIR})
install(TARGETS testora LIBRARY DESTINATION ${TESTORA_INSTALL_PLUGINDIR})

# The manual page (docs/) and, on Linux, the bash completion, the README and
# the licence, where a distribution keeps them.
if(NOT WIN32)
  install(FILES completion/testora-host.bash
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME testora-host)
  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/testora)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/testora RENAME copyright)
  include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
endif()
