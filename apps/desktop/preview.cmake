# The preview: scripted scenes over in-memory services, stepped through in the window. Its sources
# belong to the desktop program's library; tests: label "desktop".

target_sources(tamsel_desktop_app PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/app/src/preview/fixtures.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/app/src/preview/scene_table.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/app/src/preview/scenes.cpp")

target_sources(tamsel_desktop_tests PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/tests/preview_scenes_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/tests/preview_documents_test.cpp")

