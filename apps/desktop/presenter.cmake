# The window's document built from the App, and its tests (label "desktop").

target_sources(tamsel_desktop_app PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/app/src/status_section.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/app/src/view_model_builder.cpp")

target_sources(tamsel_desktop_tests PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/tests/view_model_builder_test.cpp")
