# The tray icon and menu, the toasts, and their stand-ins for a machine without a notification
# area. Tests: label "desktop".

add_library(tamsel_desktop_tray STATIC
  "${CMAKE_CURRENT_LIST_DIR}/tray/src/tray.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/tray/src/headless_tray.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/toasts/src/toasts.cpp")
target_include_directories(tamsel_desktop_tray PUBLIC
  "${CMAKE_CURRENT_LIST_DIR}/tray/include" "${CMAKE_CURRENT_LIST_DIR}/toasts/include")
target_link_libraries(tamsel_desktop_tray PUBLIC tamsel::desktop_app tamsel::control tamsel::icon tamsel::i18n tamsel::shell
                                                 tamsel::protocol tamsel::observe
                                          PRIVATE tamsel_build_flags tamsel::platform tamsel::json fmt::fmt)
if(TAMSEL_SANITIZE)
  target_link_options(tamsel_desktop_tray INTERFACE -fsanitize=address,undefined)
endif()
add_library(tamsel::desktop_tray ALIAS tamsel_desktop_tray)

add_executable(tamsel_desktop_tray_tests
  "${CMAKE_CURRENT_LIST_DIR}/tests/tray_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/tests/toasts_test.cpp")
target_link_libraries(tamsel_desktop_tray_tests PRIVATE tamsel_build_flags tamsel::desktop_tray tamsel::observe tamsel_observe_testing tamsel::json
                      fmt::fmt GTest::gtest GTest::gmock GTest::gtest_main)
gtest_discover_tests(tamsel_desktop_tray_tests
  WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
  PROPERTIES LABELS desktop
  DISCOVERY_TIMEOUT 120
  DISCOVERY_MODE PRE_TEST)
tamsel_test_environment(tamsel_desktop_tray_tests)
