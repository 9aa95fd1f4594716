# The desktop program as the update tests run it, once as 0.1.2 and once as 0.1.3. Each differs
# from tamsel-desktop in its release unit alone: the release host, the CA file and the public key
# come from the file that TAMSEL_TEST_RELEASE_FILE names (update/release_file.cpp), so a test can
# sign manifests and serve them from loopback. Built with the tests, never installed; the product
# itself trusts only the values its build was given.

set(tamsel_update_test_programs "")
foreach(version 0.1.2 0.1.3)
  string(REPLACE "." "_" tag "${version}")
  set(unit tamsel_update_release_file_${tag})
  add_library(${unit} STATIC "${CMAKE_CURRENT_LIST_DIR}/update/release_file.cpp")
  target_include_directories(${unit} PRIVATE "${PROJECT_SOURCE_DIR}/components/update/include")
  target_link_libraries(${unit} PRIVATE tamsel::json tamsel::platform tamsel_build_flags)
  target_compile_definitions(${unit} PRIVATE TAMSEL_TEST_VERSION="${version}")

  set(program tamsel-desktop-update-test-${version})
  add_executable(${program} "${PROJECT_SOURCE_DIR}/apps/desktop/main.cpp")
  target_link_libraries(${program} PRIVATE tamsel_desktop_startup tamsel_build_flags)
  set_target_properties(${program} PROPERTIES TAMSEL_RELEASE_UNIT ${unit})
  list(APPEND tamsel_update_test_programs ${program})
endforeach()
