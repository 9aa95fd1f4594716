# The window, tray and toasts of a Linux desktop: GTK 3 with WebKitGTK, a status notifier item and
# desktop notifications. Built when the libraries are there (scripts/setup installs them) and
# TAMSEL_GTK is on; start-up then chooses it when a display is available. Tests: label "gui", each
# under its own Xvfb and private D-Bus session (release build only: WebKit's processes and the GTK
# stack are not built for the sanitizers).

find_package(PkgConfig)
set(tamsel_gtk_default OFF)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(TAMSEL_GTK_LIBS IMPORTED_TARGET
    gtk+-3.0 webkit2gtk-4.1 libsoup-3.0 dbusmenu-glib-0.4 libnotify)
  if(TAMSEL_GTK_LIBS_FOUND)
    set(tamsel_gtk_default ON)
  endif()
endif()
option(TAMSEL_GTK "Build the GTK desktop layer (window, tray and toasts)" ${tamsel_gtk_default})
if(TAMSEL_GTK AND NOT TAMSEL_GTK_LIBS_FOUND)
  message(FATAL_ERROR "TAMSEL_GTK needs gtk+-3.0, webkit2gtk-4.1, dbusmenu-glib-0.4 and libnotify: run scripts/setup")
endif()
if(NOT TAMSEL_GTK)
  message(STATUS "tamsel-desktop: the GTK layer is not built; the headless layer is the only one")
  # The gui label then says so instead of finding nothing.
  add_test(NAME gui.layer_not_built COMMAND sh -c "echo 'SKIP: the GTK layer is not built (run scripts/setup)'; exit 77")
  set_tests_properties(gui.layer_not_built PROPERTIES LABELS gui SKIP_RETURN_CODE 77)
  return()
endif()

add_library(tamsel_desktop_gtk STATIC
  "${CMAKE_CURRENT_LIST_DIR}/gtk/src/gtk_window.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/gtk/src/gtk_tray.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/gtk/src/gtk_toasts.cpp")
target_include_directories(tamsel_desktop_gtk PUBLIC "${CMAKE_CURRENT_LIST_DIR}/gtk/include")
target_link_libraries(tamsel_desktop_gtk PUBLIC tamsel::desktop_window tamsel::desktop_tray
                                         PRIVATE tamsel_build_flags PkgConfig::TAMSEL_GTK_LIBS tamsel::icon
                                                 tamsel::observe tamsel::platform)
target_compile_definitions(tamsel_desktop_gtk PUBLIC TAMSEL_HAS_GTK=1)
if(TAMSEL_SANITIZE)
  target_link_options(tamsel_desktop_gtk INTERFACE -fsanitize=address,undefined)
endif()
add_library(tamsel::desktop_gtk ALIAS tamsel_desktop_gtk)

# The gui tests start WebKit's web and network processes, which the sanitizer builds do not
# instrument; they run in the release build only.
if(NOT TAMSEL_SANITIZE AND NOT TAMSEL_TSAN)
  add_executable(tamsel_desktop_gui_tests
    "${CMAKE_CURRENT_LIST_DIR}/gtk/tests/bus_fakes.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/gtk/tests/gui_parts_test.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/gtk/tests/gui_run_test.cpp")
  target_include_directories(tamsel_desktop_gui_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/gtk/tests" "${CMAKE_CURRENT_LIST_DIR}/startup/src")
  target_link_libraries(tamsel_desktop_gui_tests PRIVATE tamsel_build_flags tamsel_desktop_startup tamsel::desktop_gtk
                        PkgConfig::TAMSEL_GTK_LIBS tamsel::observe tamsel_observe_testing tamsel::icon tamsel::i18n
                        GTest::gtest GTest::gtest_main)
  set(tamsel_gui_cases
    GuiParts.AToastReachesTheNotificationServiceIsReplacedOpensTheWindowAndIsWithdrawn
    GuiParts.WithoutANotificationServiceTheToastFailsAndIsRecorded
    GuiParts.WhatIsShownAtTheEndIsWithdrawn
    GuiParts.WithoutAStatusNotifierHostTheTraySaysSoOnceAndKeepsWorking
    GuiRun.TheWindowOpensOnTheFirstOnboardingStepAndDrawsIt
    GuiRun.AClickOnThePageMovesOnboardingAStepAndTheCloseButtonClosesTheWindowOnly
    GuiRun.TheTrayMenuReachesTheLoopAndItsIconFollowsTheProtection
    GuiRun.ALeftClickOnTheItemOpensTheWindowAndAnIdReadWhenThePauseBeganResumes
    GuiParts.WhilePausedTheMenuCountsDownInPlaceAndAnIdReadAtTheStartStillResumes)
  foreach(case IN LISTS tamsel_gui_cases)
    add_test(NAME "gui.${case}"
      COMMAND "${CMAKE_CURRENT_LIST_DIR}/gtk/tests/under_xvfb.sh"
              "$<TARGET_FILE:tamsel_desktop_gui_tests>" "--gtest_filter=${case}")
    set_tests_properties("gui.${case}" PROPERTIES LABELS gui SKIP_RETURN_CODE 77 TIMEOUT 300)
  endforeach()
endif()
