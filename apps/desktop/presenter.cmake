# The window's document built from the App, and its tests (label "desktop").

target_sources(tamsel_desktop_app PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/app/src/status_section.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/app/src/view_model_builder.cpp")

target_sources(tamsel_desktop_tests PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/tests/view_model_builder_test.cpp")

# The --list-connections report reads the store; its fuzz target feeds it stored session fields.
target_sources(tamsel_desktop_app PRIVATE "${CMAKE_CURRENT_LIST_DIR}/app/src/connections_report.cpp")
target_link_libraries(tamsel_desktop_app PUBLIC tamsel::store)
target_sources(tamsel_desktop_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}/tests/connections_report_test.cpp")
target_link_libraries(tamsel_desktop_tests PRIVATE tamsel::sql)
tamsel_fuzz(desktop_connections_report SOURCES "${CMAKE_CURRENT_LIST_DIR}/tests/fuzz/connections_report_fuzz.cpp"
  DEPS tamsel::desktop_app)
