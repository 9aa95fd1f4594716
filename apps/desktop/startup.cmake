# The desktop program itself: its command line (a library of its own, so that the fuzz build,
# which cannot compile the service's coroutines, links only the parser), its start-up with the
# folders, the single instance, the service wiring and the status file, and main.cpp.
# Tests: label "desktop".

add_library(tamsel_desktop_cli STATIC "${CMAKE_CURRENT_LIST_DIR}/startup/src/options.cpp")
target_include_directories(tamsel_desktop_cli PUBLIC "${CMAKE_CURRENT_LIST_DIR}/startup/include")
target_link_libraries(tamsel_desktop_cli PUBLIC tamsel::core PRIVATE tamsel_build_flags fmt::fmt)
add_library(tamsel::desktop_cli ALIAS tamsel_desktop_cli)

add_library(tamsel_desktop_startup STATIC
  "${CMAKE_CURRENT_LIST_DIR}/startup/src/folders.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup/src/gui.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup/src/instance.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup/src/one_shot.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup/src/program.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup/src/run.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup/src/signals.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup/src/status_file.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup/src/web_view_report.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup/src/wiring.cpp")
target_include_directories(tamsel_desktop_startup PUBLIC "${CMAKE_CURRENT_LIST_DIR}/startup/include"
                                                  PRIVATE "${CMAKE_CURRENT_LIST_DIR}/startup/src")
target_link_libraries(tamsel_desktop_startup
  PUBLIC tamsel::desktop_cli tamsel::desktop_app tamsel::desktop_window tamsel::api tamsel::control tamsel::platform tamsel::observe
         tamsel::update tamsel_service_root
  PRIVATE tamsel_build_flags tamsel::context tamsel::desktop_presenter tamsel::desktop_preview tamsel::i18n tamsel::inference
          tamsel::shell tamsel::sql fmt::fmt)
if(TARGET tamsel::desktop_gtk)
  target_link_libraries(tamsel_desktop_startup PRIVATE tamsel::desktop_gtk)
endif()
if(TAMSEL_SANITIZE)
  target_link_options(tamsel_desktop_startup INTERFACE -fsanitize=address,undefined)
endif()

add_executable(tamsel-desktop "${CMAKE_CURRENT_LIST_DIR}/main.cpp")
tamsel_link_map(tamsel-desktop)
set_target_properties(tamsel-desktop PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${TAMSEL_PROGRAM_DIR}")
# Its models run in the host beside it.
add_dependencies(tamsel-desktop tamsel-inference-host)
target_link_libraries(tamsel-desktop PRIVATE tamsel_desktop_startup tamsel_build_flags)

add_executable(tamsel_desktop_startup_tests
  "${CMAKE_CURRENT_LIST_DIR}/startup/tests/folders_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup/tests/layer_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup/tests/options_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup/tests/process_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup/tests/run_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup/tests/status_file_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/startup/tests/wiring_test.cpp")
target_link_libraries(tamsel_desktop_startup_tests PRIVATE tamsel_build_flags tamsel_desktop_startup tamsel_observe_testing
                      tamsel::observe tamsel::shell fmt::fmt GTest::gtest GTest::gmock GTest::gtest_main)
tamsel_build_paths(tamsel_desktop_startup_tests
  TAMSEL_DESKTOP_BINARY "$<TARGET_FILE:tamsel-desktop>")
add_dependencies(tamsel_desktop_startup_tests tamsel-desktop)
gtest_discover_tests(tamsel_desktop_startup_tests
  WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
  PROPERTIES LABELS desktop
  DISCOVERY_TIMEOUT 120
  DISCOVERY_MODE PRE_TEST)
tamsel_test_environment(tamsel_desktop_startup_tests)

tamsel_fuzz(desktop_options SOURCES "${CMAKE_CURRENT_LIST_DIR}/startup/tests/fuzz/options_fuzz.cpp"
            DEPS tamsel::desktop_cli)
