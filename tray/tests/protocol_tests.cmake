# Tests of the protocol core; none needs a display.
set(tray_tests ${CMAKE_CURRENT_LIST_DIR})

norvale_test(NAME tray_protocol_events_tests
  SOURCES ${tray_tests}/tray_event_protocol_test.cpp
  LIBS norvale_tray_protocol
  LABELS tray_protocol)

norvale_test(NAME tray_protocol_records_tests
  SOURCES ${tray_tests}/command_record_protocol_test.cpp
  LIBS norvale_tray_protocol
  LABELS tray_protocol)

add_library(norvale_tray_test_fixtures STATIC ${tray_tests}/image_fixtures.cpp)
target_include_directories(norvale_tray_test_fixtures PUBLIC ${tray_tests})
target_link_libraries(norvale_tray_test_fixtures
  PUBLIC norvale_tray_protocol PkgConfig::SPNG PkgConfig::JPEG PkgConfig::WEBP PkgConfig::WEBPMUX PkgConfig::TIFF
         PkgConfig::OPENEXR PkgConfig::STB Qoi::Qoi)

norvale_test(NAME tray_protocol_icons_tests
  SOURCES ${tray_tests}/icon_loading_icons_test.cpp
  LIBS norvale_tray_test_fixtures norvale_test_support
  LABELS tray_protocol)

norvale_test(NAME tray_protocol_validation_tests
  SOURCES ${tray_tests}/command_validation_test.cpp
  LIBS norvale_tray_test_fixtures norvale_test_support
  LABELS tray_protocol)

norvale_test(NAME tray_protocol_hostile_tests
  SOURCES ${tray_tests}/hostile_input_protocol_test.cpp ${tray_tests}/fuzz_regressions_test.cpp
  LIBS norvale_tray_test_fixtures PkgConfig::ZLIB
  LABELS tray_protocol)
