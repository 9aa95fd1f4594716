# The window's document built from the App, the App as the event loop's presenter, the
# --list-connections report, and their tests (label "desktop").

target_sources(tamsel_desktop_app PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/app/src/status_section.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/app/src/view_model_builder.cpp")

target_sources(tamsel_desktop_tests PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/tests/view_model_builder_test.cpp")
# The shell's one-line add-on connections for the tests.
target_include_directories(tamsel_desktop_tests PRIVATE "${PROJECT_SOURCE_DIR}/components/shell/tests")

# The --list-connections report reads the store; its fuzz target feeds it stored session fields.
target_sources(tamsel_desktop_app PRIVATE "${CMAKE_CURRENT_LIST_DIR}/app/src/connections_report.cpp")
target_link_libraries(tamsel_desktop_app PUBLIC tamsel::store)
target_sources(tamsel_desktop_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}/tests/connections_report_test.cpp")
target_link_libraries(tamsel_desktop_tests PRIVATE tamsel::sql)
tamsel_fuzz(desktop_connections_report SOURCES "${CMAKE_CURRENT_LIST_DIR}/tests/fuzz/connections_report_fuzz.cpp"
  DEPS tamsel::desktop_app)

# The App as the event loop's presenter, over the tray's model and the loop's interface.
add_library(tamsel_desktop_presenter STATIC "${CMAKE_CURRENT_LIST_DIR}/app/src/app_presenter.cpp")
target_link_libraries(tamsel_desktop_presenter PUBLIC tamsel::desktop_app tamsel::desktop_tray tamsel::desktop_window
                                               PRIVATE tamsel_build_flags tamsel::i18n tamsel::views)
if(TAMSEL_SANITIZE)
  target_link_options(tamsel_desktop_presenter INTERFACE -fsanitize=address,undefined)
endif()
add_library(tamsel::desktop_presenter ALIAS tamsel_desktop_presenter)
target_sources(tamsel_desktop_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}/tests/app_presenter_test.cpp")
target_link_libraries(tamsel_desktop_tests PRIVATE tamsel::desktop_presenter)
