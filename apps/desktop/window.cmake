# The event loop, the main window with its web view, the page's assets, and the headless toolkit
# they run on without a window system. Tests: label "desktop"; the page in headless Chromium: "page".

find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)

# The page's typeface comes from the font package that scripts/setup fetches.
if(NOT "${TAMSEL_FONTS}" STREQUAL "")
  set(tamsel_font_default "${TAMSEL_FONTS}")
else()
  set(tamsel_font_default "/opt/tamsel/fonts")
endif()
set(TAMSEL_FONT_DIR "${tamsel_font_default}" CACHE PATH "Folder of PlusJakartaSans-Regular.ttf and -Bold.ttf")
foreach(font PlusJakartaSans-Regular.ttf PlusJakartaSans-Bold.ttf)
  if(NOT EXISTS "${TAMSEL_FONT_DIR}/${font}")
    message(FATAL_ERROR "${TAMSEL_FONT_DIR}/${font} is missing: run scripts/setup (or set TAMSEL_FONT_DIR)")
  endif()
endforeach()

set(page_dir "${CMAKE_CURRENT_LIST_DIR}/page")
set(page_embed "${PROJECT_SOURCE_DIR}/tools/page-assets/embed_page_files.py")
set(page_files_cpp "${CMAKE_CURRENT_BINARY_DIR}/generated/page_files.cpp")
set(page_inputs
  index_html=${page_dir}/index.html
  app_js=${page_dir}/app.js
  i18n_js=${page_dir}/i18n.js
  render_js=${page_dir}/render.js
  styles_css=${page_dir}/styles.css
  font_regular=${TAMSEL_FONT_DIR}/PlusJakartaSans-Regular.ttf
  font_bold=${TAMSEL_FONT_DIR}/PlusJakartaSans-Bold.ttf)
set(page_input_files)
foreach(pair IN LISTS page_inputs)
  string(REGEX REPLACE "^[a-z0-9_]+=" "" file "${pair}")
  list(APPEND page_input_files "${file}")
endforeach()
add_custom_command(
  OUTPUT "${page_files_cpp}"
  COMMAND Python3::Interpreter "${page_embed}" "${page_files_cpp}" ${page_inputs}
  DEPENDS ${page_input_files} "${page_embed}"
  COMMENT "Compiling in the window page's files"
  VERBATIM)

add_library(tamsel_desktop_assets STATIC
  "${CMAKE_CURRENT_LIST_DIR}/assets/src/page_assets.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/assets/src/page_request.cpp"
  "${page_files_cpp}")
target_include_directories(tamsel_desktop_assets PUBLIC "${CMAKE_CURRENT_LIST_DIR}/assets/include"
                                                 PRIVATE "${CMAKE_CURRENT_LIST_DIR}/assets/src")
target_link_libraries(tamsel_desktop_assets PUBLIC tamsel::core tamsel::icon
                                            PRIVATE tamsel_build_flags tamsel::i18n tamsel::json tamsel::observe)
if(TAMSEL_SANITIZE)
  target_link_options(tamsel_desktop_assets INTERFACE -fsanitize=address,undefined)
endif()
add_library(tamsel::desktop_assets ALIAS tamsel_desktop_assets)

add_library(tamsel_desktop_window STATIC
  "${CMAKE_CURRENT_LIST_DIR}/window/src/event_loop.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/window/src/failure_reports.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/window/src/headless.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/window/src/loop_queue.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/window/src/main_window.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/window/src/raise_request.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/window/src/window_channel.cpp")
target_include_directories(tamsel_desktop_window PUBLIC "${CMAKE_CURRENT_LIST_DIR}/window/include"
                                                 PRIVATE "${CMAKE_CURRENT_LIST_DIR}/window/src")
target_link_libraries(tamsel_desktop_window PUBLIC tamsel::desktop_assets tamsel::desktop_tray tamsel::i18n
                                                   tamsel::icon tamsel::observe tamsel::platform
                                            PRIVATE tamsel_build_flags tamsel::json fmt::fmt)
if(TAMSEL_SANITIZE)
  target_link_options(tamsel_desktop_window INTERFACE -fsanitize=address,undefined)
endif()
add_library(tamsel::desktop_window ALIAS tamsel_desktop_window)

# The presenter that records what the loop asked of it, for the loop's tests and benchmark only.
add_library(tamsel_desktop_window_testing STATIC "${CMAKE_CURRENT_LIST_DIR}/window/tests/support/recording_presenter.cpp")
target_link_libraries(tamsel_desktop_window_testing PUBLIC tamsel::desktop_window PRIVATE tamsel_build_flags)

add_executable(tamsel_desktop_window_tests
  "${CMAKE_CURRENT_LIST_DIR}/assets/tests/page_assets_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/window/tests/event_loop_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/window/tests/main_window_test.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/window/tests/window_channel_test.cpp")
target_include_directories(tamsel_desktop_window_tests PRIVATE "${CMAKE_CURRENT_LIST_DIR}/window/tests")
target_link_libraries(tamsel_desktop_window_tests PRIVATE tamsel_build_flags tamsel_desktop_window_testing tamsel::observe tamsel_observe_testing
                      tamsel::json fmt::fmt GTest::gtest GTest::gmock GTest::gtest_main)
tamsel_build_paths(tamsel_desktop_window_tests
  TAMSEL_PAGE_DIR "${page_dir}" TAMSEL_FONT_DIR "${TAMSEL_FONT_DIR}")
gtest_discover_tests(tamsel_desktop_window_tests
  WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
  PROPERTIES LABELS desktop
  DISCOVERY_TIMEOUT 120
  DISCOVERY_MODE PRE_TEST)
tamsel_test_environment(tamsel_desktop_window_tests)

tamsel_fuzz(desktop_page_request SOURCES "${CMAKE_CURRENT_LIST_DIR}/assets/tests/fuzz/page_request_fuzz.cpp"
  DEPS tamsel::desktop_assets)

# The page in headless Chromium, served by tools/page-server; the sanitizer builds leave it out.
find_program(TAMSEL_NODE node)
if(TAMSEL_NODE AND NOT TAMSEL_SANITIZE AND NOT TAMSEL_TSAN)
  add_test(NAME page.window
    COMMAND "${TAMSEL_NODE}" "${page_dir}/tests/window.test.cjs" "$<TARGET_FILE:tamsel-page-server>")
  set_tests_properties(page.window PROPERTIES LABELS page SKIP_RETURN_CODE 77 TIMEOUT 300)
  tamsel_add_test_environment(page.window)
endif()
