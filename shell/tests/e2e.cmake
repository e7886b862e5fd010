# End-to-end tests of norvale-shell under Xvfb with the stand-in core.
if(TARGET norvale-shell)
  # Every run of the shell claims the one single-instance socket of its identifier.
  norvale_test(NAME shell_e2e_tests GUI RESOURCE_LOCK norvale_shell_single_instance TIMEOUT 180
    SOURCES tests/shell_session.cpp tests/shell_e2e_test.cpp tests/robustness_e2e_test.cpp
    LIBS norvale_test_support PkgConfig::NLOHMANN_JSON)
  # The desktop that records what it was asked to open.
  target_include_directories(shell_e2e_tests PRIVATE ${PROJECT_SOURCE_DIR}/platform/webview_extensions/tests)
  add_dependencies(shell_e2e_tests norvale-shell norvale_test_subreaper norvale_test_clipboard_manager)
endif()
