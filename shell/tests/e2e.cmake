# End-to-end tests of norvale-shell under Xvfb with the stand-in core.
if(TARGET norvale-shell)
  # Every run of the shell claims the one single-instance socket of its identifier.
  norvale_test(NAME shell_e2e_tests GUI RESOURCE_LOCK norvale_shell_single_instance TIMEOUT 180
    SOURCES tests/shell_session.cpp tests/shell_e2e_test.cpp tests/files_e2e_test.cpp
    LIBS norvale_test_support norvale_test_desktop PkgConfig::NLOHMANN_JSON)
  add_dependencies(shell_e2e_tests norvale-shell)
endif()
