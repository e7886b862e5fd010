include_guard(GLOBAL)

# norvale_test(NAME name SOURCES ... LIBS ... [LABELS ...] [RESOURCE_LOCK lock] [TIMEOUT s] [COST s] [GUI])
# One GoogleTest binary registered as one CTest test per gtest case.
# GUI tests get the label "gui"; they start their own Xvfb, D-Bus and runtime
# folder through tests/support, so they can run in parallel unless they share
# a RESOURCE_LOCK.
# COST is about how long each test runs: ctest -j starts the costly ones first
# even in a fresh build folder, where it has no timings of its own yet.
# The programs of the other tests, those that need no display, are built
# together by the target norvale_unit_tests (see the end of the top CMakeLists.txt).
function(norvale_test)
  cmake_parse_arguments(T "GUI" "NAME;RESOURCE_LOCK;TIMEOUT;COST" "SOURCES;LIBS;LABELS" ${ARGN})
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
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  include(GoogleTest)
  set(props TIMEOUT ${T_TIMEOUT})
  if(labels)
    list(APPEND props LABELS "${labels}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  if(T_COST)
    list(APPEND props COST ${T_COST})
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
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
