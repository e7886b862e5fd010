# End-to-end tests of norvale-shell under Xvfb with the stand-in core.
add_library(norvale_shell_session STATIC tests/shell_session.cpp)
target_compile_definitions(norvale_shell_session PRIVATE
  NORVALE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" NORVALE_BINARY_DIR="${PROJECT_BINARY_DIR}")
target_link_libraries(norvale_shell_session PUBLIC norvale_test_support PkgConfig::NLOHMANN_JSON PkgConfig::GTEST)

norvale_test(NAME shell_e2e_tests GUI SESSION_BUS TIMEOUT 180 COST 15 LABELS e2e
  SOURCES tests/shell_e2e_test.cpp tests/window_e2e_test.cpp tests/files_e2e_test.cpp
          tests/robustness_e2e_test.cpp tests/user_shell_e2e_test.cpp
  LIBS norvale_shell_session norvale_test_desktop)
add_dependencies(shell_e2e_tests norvale-shell norvale_test_subreaper norvale_test_clipboard_manager)

# The demo core's shipped pages walked by the demo's scripted tour.
norvale_test(NAME demo_tour_tests GUI SESSION_BUS TIMEOUT 300 COST 130 LABELS e2e
  SOURCES tests/demo_tour_test.cpp
  LIBS norvale_shell_session)
add_dependencies(demo_tour_tests norvale-shell)

# What pages and local peers can reach around the bridge: downloads, service
# workers, the built-in origin, the single-instance socket, windows under a panel.
norvale_test(NAME shell_boundary_e2e_tests GUI TIMEOUT 240 COST 20
  SOURCES tests/web_content_e2e_test.cpp tests/second_launch_e2e_test.cpp tests/window_channels_e2e_test.cpp
  LIBS norvale_shell_session)
add_dependencies(shell_boundary_e2e_tests norvale-shell)
