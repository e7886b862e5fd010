# norvale-tray itself: menu registry, command execution, threads and main.
# Links the protocol core (protocol.cmake) and the platform stand-ins.

add_library(norvale_tray_program STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/menu_registry.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/command_execution.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/app_event.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/forwarders.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/command_reader.cpp)
target_include_directories(norvale_tray_program PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(norvale_tray_program PUBLIC
  norvale_tray_protocol norvale_native_menu norvale_status_item norvale_event_loop norvale_common)

add_executable(norvale-tray ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(norvale-tray PRIVATE norvale_tray_program)

if(NOT BUILD_TESTING)
  return()
endif()

norvale_test(NAME tray_registry_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/registry_test.cpp
  LIBS norvale_tray_program)

norvale_test(NAME tray_execution_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/execution_test.cpp
  LIBS norvale_tray_program)

# End to end: norvale-tray as a child on a private session bus, seen by our
# own tray host.
norvale_test(NAME tray_e2e_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e_test.cpp
  LIBS norvale_test_support norvale_test_tray_host norvale_tray_test_fixtures PkgConfig::ZLIB
  SESSION_BUS LABELS e2e)
target_compile_definitions(tray_e2e_tests PRIVATE NORVALE_TRAY_PATH="$<TARGET_FILE:norvale-tray>")
add_dependencies(tray_e2e_tests norvale-tray)

# End to end against real status-bar programs: Debian's watcher, a host of its
# own bar and libdbusmenu-glib's client (through /usr/bin/python3).
norvale_test(NAME tray_real_clients_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/real_clients_test.cpp
  LIBS norvale_test_support PkgConfig::NLOHMANN_JSON
  LABELS dbus e2e
  GUI
  COST 60)
target_compile_definitions(tray_real_clients_tests PRIVATE NORVALE_TRAY_PATH="$<TARGET_FILE:norvale-tray>")
add_dependencies(tray_real_clients_tests norvale-tray)
