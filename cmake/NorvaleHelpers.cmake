include_guard(GLOBAL)

# norvale_test(NAME name SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK lock] [TIMEOUT s] [COST s]
#              [GUI] [SESSION_BUS])
# One GoogleTest binary registered as one CTest test per gtest case.
# Labels say what a suite needs beyond the build, so that a packager can leave
# it out: "gui" a display (GUI), "dbus" a session bus (SESSION_BUS), "e2e" the
# built programs run as children. GUI and bus suites start their own Xvfb,
# D-Bus and runtime folder through tests/support, so they can run in parallel
# unless they share a RESOURCE_LOCK.
# TIMEOUT: a unit test (no display, no bus, no programs) gets
# NORVALE_UNIT_TEST_TIMEOUT seconds, so a hang costs seconds; the others
# NORVALE_SUITE_TIMEOUT unless they give their own.
# COST is about how long each test runs: ctest -j starts the costly ones first
# even in a fresh build folder, where it has no timings of its own yet.
# The programs of the tests without the "gui" label are built together by the
# target norvale_unit_tests (see the end of the top CMakeLists.txt).
set(NORVALE_UNIT_TEST_TIMEOUT 30 CACHE STRING "Seconds a test that needs no display, bus or program may run")
set(NORVALE_SUITE_TIMEOUT 300 CACHE STRING "Seconds a test with a display, a bus or programs may run")
function(norvale_test)
  cmake_parse_arguments(T "GUI;SESSION_BUS" "NAME;RESOURCE_LOCK;TIMEOUT;COST" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} PkgConfig::GTEST)
  target_compile_definitions(${T_NAME} PRIVATE
    NORVALE_CONFORMANCE_DIR="${NORVALE_CONFORMANCE_DIR}"
    NORVALE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    NORVALE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(labels ${T_LABELS})
  if(T_GUI)
    list(APPEND labels gui)
  else()
    set_property(GLOBAL APPEND PROPERTY NORVALE_UNIT_TEST_PROGRAMS ${T_NAME})
  endif()
  if(T_SESSION_BUS)
    list(APPEND labels dbus)
  endif()
  list(REMOVE_DUPLICATES labels)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT ${NORVALE_UNIT_TEST_TIMEOUT})
    foreach(needs IN ITEMS gui dbus e2e)
      if(needs IN_LIST labels)
        set(T_TIMEOUT ${NORVALE_SUITE_TIMEOUT})
      endif()
    endforeach()
  endif()
  include(GoogleTest)
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_COST)
    list(APPEND props COST ${T_COST})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 TEST_LIST ${T_NAME}_TESTS PROPERTIES ${props})
  # gtest_discover_tests splits a list-valued property into words, each read
  # as a property name of its own: the labels are set on the discovered tests
  # by a file ctest reads after the discovery's.
  if(labels)
    set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${label_file}
      "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
  endif()
endfunction()

# norvale_embed(TARGET target NAME symbol FILE path)
# Compiles a file's bytes into the target as
#   extern "C" const unsigned char symbol[]; extern "C" const unsigned long symbol_size;
# so scripts, pages and images stay ordinary files in the tree.
function(norvale_embed)
  cmake_parse_arguments(E "" "TARGET;NAME;FILE" "" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${E_NAME}.c)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${E_FILE} -DOUT=${out} -DNAME=${E_NAME}
            -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${E_FILE} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE ${out})
endfunction()
