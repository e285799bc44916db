# The tests of the Windows build, run under wine by ctest (the windows
# preset). testora_add_test is tests/CMakeLists.txt's.

# The module exports exactly xImportEntry, undecorated.
add_test(NAME module_exports
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DMODULE=$<TARGET_FILE:testora>
    -DEXPECTED=xImportEntry -P ${PROJECT_SOURCE_DIR}/cmake/CheckModuleExports.cmake)

set(TESTORA_LAYOUT_PATH ${PROJECT_SOURCE_DIR}/plugin/resources/ToneSettingsWithIdentifiersDialog.plimo)

# The module's own code.
foreach(test
    settings_record_test frame_request_test rate_conversion_test sample_buffers_test
    sine_oscillator_test channel_routines_test steady_tone_test segment_walk_test
    ebu_stereo_identification_test ebu_multichannel_identification_test
    blits_identification_test chunked_rendering_test module_lifetime_test
    tone_settings_data_exchange_test tone_settings_dialog_test)
  testora_add_test(${test} SOURCES ${test}.cpp LIBRARIES testora::hostkit testora_objects)
endforeach()
# The C library's sine here (mingw-w64's, the x87 instruction) reduces huge
# phases with a short pi: at 1e15 and 2^53 it misses the correctly rounded
# references by up to 6e-6; the cases up to 1e9 it meets exactly. The
# reference case stays Linux's until the run reduces its phases itself.
testora_add_test(sine_runs_test SOURCES sine_runs_test.cpp LIBRARIES testora::hostkit testora_objects
  TEST_FILTER "-SineRunsTest.PortableRunGivesTheReferenceSinesAndWritesCountSamples")
testora_add_test(clip_description_test SOURCES clip_description_test.cpp LIBRARIES testora_objects testora::platform)
testora_add_test(bars_bitmap_test SOURCES bars_bitmap_test.cpp LIBRARIES testora::platform testora_objects)
testora_add_test(golden_frames_test SOURCES golden_frames_test.cpp LIBRARIES testora::hostkit testora_objects)
testora_add_test(golden_audio_test SOURCES golden_audio_test.cpp LIBRARIES testora::hostkit testora_objects)

# The host libraries and the host side's kit.
testora_add_test(channel_buffers_test SOURCES channel_buffers_test.cpp LIBRARIES testora::hostkit)
testora_add_test(pixwright_test SOURCES pixwright_test.cpp LIBRARIES testora::pixwright)
testora_add_test(tick_time_test SOURCES tick_time_test.cpp LIBRARIES testora::qelmediatypes)
testora_add_test(object_model_test SOURCES object_model_test.cpp LIBRARIES testora::pellin)
testora_add_test(plimo_parser_test SOURCES plimo_parser_test.cpp LIBRARIES testora::qelplimo)
testora_add_test(scripted_presenter_test SOURCES scripted_presenter_test.cpp LIBRARIES testora::qelui)
testora_add_test(core_services_test SOURCES core_services_test.cpp LIBRARIES testora::qelcore Threads::Threads)
testora_add_test(property_list_test SOURCES property_list_test.cpp LIBRARIES testora::platform testora::sdk)
testora_add_test(version_block_test SOURCES version_block_test.cpp LIBRARIES testora::platform testora::sdk)
target_compile_definitions(version_block_test PRIVATE TESTORA_VERSION="${PROJECT_VERSION}"
  TESTORA_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} TESTORA_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  TESTORA_VERSION_PATCH=${PROJECT_VERSION_PATCH})
testora_add_test(binary_from_module_test SOURCES binary_from_module_test.cpp
  LIBRARIES testora::qelcore testora::platform)

# The built DLL, loaded as a host loads it.
testora_add_test(entry_point_test SOURCES entry_point_test.cpp LIBRARIES testora::hostkit testora::sdk testora::platform testora::framewell)
testora_add_test(audio_request_test SOURCES audio_request_test.cpp LIBRARIES testora::hostkit testora::sdk testora::platform)
testora_add_test(hostile_records_test SOURCES hostile_records_test.cpp LIBRARIES testora::hostkit testora::sdk testora::platform testora::qelui)
testora_add_test(concurrency_test SOURCES concurrency_test.cpp LIBRARIES testora::hostkit testora::sdk testora::platform testora::framewell Threads::Threads)
testora_add_test(module_test SOURCES module_test.cpp LIBRARIES testora::pellin testora::platform)

testora_add_test(module_load_test SOURCES module_load_test.cpp LIBRARIES testora::pellin testora::platform)
testora_add_test(load_cycles_test SOURCES load_cycles_test.cpp LIBRARIES testora::hostkit testora::sdk testora::platform testora::framewell testora::pellin)
testora_add_test(settings_request_test SOURCES settings_request_test.cpp
  LIBRARIES testora::sdk testora::platform testora::qelui testora::qelplimo testora::qelcore testora::pellin)

foreach(test plimo_parser_test tone_settings_dialog_test settings_request_test binary_from_module_test)
  target_compile_definitions(${test} PRIVATE TESTORA_LAYOUT_PATH="${TESTORA_LAYOUT_PATH}")
endforeach()
testora_add_test(pe_resources_test SOURCES pe_resources_test.cpp LIBRARIES testora::platform testora::sdk)
target_compile_definitions(pe_resources_test PRIVATE
  TESTORA_PE_FIXTURE="${PROJECT_SOURCE_DIR}/fuzz/corpus/module_resources/dll")
testora_test_runs(MODULE
  audio_request_test bars_bitmap_test binary_from_module_test clip_description_test concurrency_test
  entry_point_test hostile_records_test load_cycles_test module_load_test pe_resources_test
  property_list_test settings_request_test version_block_test)

# testora-host.exe: its output files, and the commands of the Windows build.
testora_add_test(output_file_test SOURCES output_file_test.cpp LIBRARIES testora_host_app)
foreach(test describe_command_test frame_command_test info_command_test list_command_test
    peaks_command_test settings_command_test windows_host_test)
  testora_add_test(${test} SOURCES ${test}.cpp host_process_win32.cpp
    LIBRARIES testora::hostkit testora::platform testora::sdk nlohmann_json::nlohmann_json)
endforeach()
testora_test_runs(HOST describe_command_test frame_command_test info_command_test list_command_test
  peaks_command_test settings_command_test windows_host_test)
