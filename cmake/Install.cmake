# cmake --install: testora-host and the host libraries it and the module load,
# and the module in the plug-ins folder. The run paths set at the top level
# let the installed files find each other wherever the prefix is.
install(TARGETS
  testora-host
  testora_framewell
  testora_pellin
  testora_pixwright
  testora_platform
  testora_qelcore
  testora_qelmediatypes
  testora_qelplimo
  testora_qelui
  testora_qelworkspace
  testora_qtpresenter
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${TESTORA_INSTALL_LIBDIR})
install(TARGETS testora LIBRARY DESTINATION ${TESTORA_INSTALL_PLUGINDIR})
