# The preview: scripted scenes over in-memory services, stepped through in the window. Its sources
# belong to the desktop program's library; tests: label "desktop".

target_sources(tamsel_desktop_app PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/app/src/preview/fixtures.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/app/src/preview/scene_table.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/app/src/preview/scenes.cpp")

target_sources(tamsel_desktop_tests PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/tests/preview_scenes_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/tests/preview_documents_test.cpp")

# The deck presents the scenes to the event loop, so it stands on the window's library.
add_library(tamsel_desktop_preview STATIC "${CMAKE_CURRENT_LIST_DIR}/app/src/preview/deck.cpp")
target_link_libraries(tamsel_desktop_preview PUBLIC tamsel::desktop_app tamsel::desktop_window
                                             PRIVATE tamsel_build_flags tamsel::i18n tamsel::observe tamsel::views)
if(TAMSEL_SANITIZE)
  target_link_options(tamsel_desktop_preview INTERFACE -fsanitize=address,undefined)
endif()
add_library(tamsel::desktop_preview ALIAS tamsel_desktop_preview)

target_sources(tamsel_desktop_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}/tests/preview_deck_test.cpp")
target_link_libraries(tamsel_desktop_tests PRIVATE tamsel::desktop_preview)
