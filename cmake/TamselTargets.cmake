# Shared target settings: warnings, sanitizers, and the per-component library/test helpers.

add_library(tamsel_build_flags INTERFACE)
target_compile_options(tamsel_build_flags INTERFACE -Wall -Wextra -Wpedantic
  # g++ 12 reports std::variant/std::optional members as maybe-uninitialized at -O2 (false positives).
  $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
if(TAMSEL_WERROR)
  target_compile_options(tamsel_build_flags INTERFACE -Werror)
endif()
if(TAMSEL_SANITIZE AND TAMSEL_TSAN)
  message(FATAL_ERROR "TAMSEL_SANITIZE and TAMSEL_TSAN are separate builds")
endif()
if(TAMSEL_TSAN)
  # g++ warns that Asio's atomic_thread_fence is not seen by the sanitizer; its locks and atomics are.
  target_compile_options(tamsel_build_flags INTERFACE -fsanitize=thread -fno-omit-frame-pointer
    $<$<CXX_COMPILER_ID:GNU>:-Wno-tsan>)
  target_link_options(tamsel_build_flags INTERFACE -fsanitize=thread)
endif()
if(TAMSEL_SANITIZE)
  target_compile_options(tamsel_build_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tamsel_build_flags INTERFACE -fsanitize=address,undefined)
endif()

# tamsel_component(<area> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library tamsel_<area> (alias tamsel::<area>) with include/ public and src/ private.
# DEPS are linked PUBLIC: only what the component's public headers include (scripts/check-floors
# refuses another component there); everything else goes in PRIVATE_DEPS.
# A component without sources becomes an interface library.
function(tamsel_component area)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target tamsel_${area})
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include"
                                         PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE tamsel_build_flags ${ARG_PRIVATE_DEPS})
    # Sanitizer flags must reach every consumer's link line too.
    if(TAMSEL_SANITIZE)
      target_link_options(${target} INTERFACE -fsanitize=address,undefined)
    endif()
    if(TAMSEL_TSAN)
      target_link_options(${target} INTERFACE -fsanitize=thread)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/include")
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  add_library(tamsel::${area} ALIAS ${target})
endfunction()

# The machine's paths that tests need when they run (ONNX Runtime, playwright-core, the fonts), recorded
# when the build is first configured: from the environment then, else from the environment file that
# scripts/setup writes. The tests take them from the build, so a plain `ctest` needs no sourced shell.
if(DEFINED ENV{TAMSEL_PREFIX} AND NOT "$ENV{TAMSEL_PREFIX}" STREQUAL "")
  set(tamsel_env_file_default "$ENV{TAMSEL_PREFIX}/env")
else()
  set(tamsel_env_file_default "/opt/tamsel/env")
endif()
set(TAMSEL_ENV_FILE "${tamsel_env_file_default}" CACHE FILEPATH "The environment file scripts/setup writes")

function(tamsel_machine_path name type description)
  set(value "")
  if(DEFINED ENV{${name}} AND NOT "$ENV{${name}}" STREQUAL "")
    set(value "$ENV{${name}}")
  elseif(EXISTS "${TAMSEL_ENV_FILE}")
    file(STRINGS "${TAMSEL_ENV_FILE}" lines REGEX "^${name}=")
    if(lines)
      list(GET lines -1 line)
      string(REGEX REPLACE "^${name}=\"?([^\"]*)\"?$" "\\1" value "${line}")
    endif()
  endif()
  set(${name} "${value}" CACHE ${type} "${description}")
endfunction()

tamsel_machine_path(TAMSEL_ORT_DYLIB FILEPATH "The ONNX Runtime library the tests load")
tamsel_machine_path(TAMSEL_PLAYWRIGHT PATH "The node_modules folder that holds playwright-core")
tamsel_machine_path(TAMSEL_FONTS PATH "The folder of the page's typeface")
set(TAMSEL_TEST_ENVIRONMENT "")
foreach(name TAMSEL_ORT_DYLIB TAMSEL_PLAYWRIGHT TAMSEL_FONTS)
  if(NOT "${${name}}" STREQUAL "")
    list(APPEND TAMSEL_TEST_ENVIRONMENT "${name}=${${name}}")
  endif()
endforeach()

# tamsel_test_environment(<test executable>): its discovered tests run with the recorded paths. The
# discovered tests exist only when ctest reads this folder, so a script that ctest includes after the
# discovery sets them.
function(tamsel_test_environment target)
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake")
  file(CONFIGURE OUTPUT "${script}" CONTENT
    "foreach(test IN LISTS ${target}_TESTS)\n  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${TAMSEL_TEST_ENVIRONMENT}]==])\nendforeach()\n"
    @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
endfunction()

# tamsel_add_test_environment(<test>...): the same for tests added by name in this folder.
function(tamsel_add_test_environment)
  if(TAMSEL_TEST_ENVIRONMENT)
    set_property(TEST ${ARGN} APPEND PROPERTY ENVIRONMENT ${TAMSEL_TEST_ENVIRONMENT})
  endif()
endfunction()

# tamsel_test(<area> SOURCES ... [DEPS ...])
# One GoogleTest executable per component, every case labelled with the component's name.
function(tamsel_test area)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target tamsel_${area}_tests)
  add_executable(${target} ${ARG_SOURCES})
  # Every component's tests may capture the records they raise.
  target_link_libraries(${target} PRIVATE tamsel_build_flags ${ARG_DEPS} tamsel_observe_testing
                        GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  gtest_discover_tests(${target}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES LABELS ${area}
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST)
  tamsel_test_environment(${target})
endfunction()

# tamsel_models_test(<area> SOURCES ... [DEPS ...])
# A GoogleTest executable of tests that run the real models against their published references
# (label models). They need the fixtures of tools/models, which fetch the models and make the
# reference environment, and the environment those name; each test skips where either is missing.
function(tamsel_models_test area)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target tamsel_${area}_reference_tests)
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE tamsel_build_flags ${ARG_DEPS} tamsel::platform GTest::gtest GTest::gtest_main)
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src" "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  gtest_discover_tests(${target}
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES LABELS models
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST)
  # tools/models, which sets the environment, joins the build after the components: the script that
  # gives the discovered tests their environment and fixtures is written once every folder is in.
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  # (A deferred call reads its arguments' variables when it runs: the values are written in now.)
  cmake_language(EVAL CODE
    "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL tamsel_models_test_environment [[${target}]] [[${script}]])")
endfunction()

function(tamsel_models_test_environment target script)
  get_property(models_environment GLOBAL PROPERTY TAMSEL_REAL_MODELS_ENVIRONMENT)
  set(environment ${TAMSEL_TEST_ENVIRONMENT} ${models_environment})
  file(CONFIGURE OUTPUT "${script}" CONTENT
    "foreach(test IN LISTS ${target}_TESTS)\n  set_tests_properties(\"\${test}\" PROPERTIES ENVIRONMENT [==[${environment}]==] FIXTURES_REQUIRED [==[real_models;reference_env]==] TIMEOUT 900)\nendforeach()\n"
    @ONLY)
endfunction()

# tamsel_fuzz(<name> SOURCES ... DEPS ...): a libFuzzer target, built only with TAMSEL_FUZZ on clang.
function(tamsel_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT TAMSEL_FUZZ)
    return()
  endif()
  add_executable(fuzz_${name} ${ARG_SOURCES})
  target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined -g)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
endfunction()

# tamsel_link_map(<program>)
# Writes the linker's map beside the program (<program file>.map): scripts/check-linked reads which
# objects of the product's libraries each shipped program takes.
function(tamsel_link_map target)
  target_link_options(${target} PRIVATE "LINKER:-Map=$<TARGET_FILE:${target}>.map")
endfunction()

# tamsel_precompile_test_headers(): every test program (a target named *_tests in any folder of the
# build) takes the test framework's headers from one precompiled header, built once for the whole
# build, instead of parsing them once per test file: the larger part of a small test file's compile.
# Called once, after every folder has been added.
option(TAMSEL_TEST_PCH "Precompile the test framework's headers for the test programs" ON)
function(tamsel_precompile_test_headers)
  if(NOT TAMSEL_TEST_PCH)
    return()
  endif()
  # The header's owner: an empty test object that every test program can share it with, because it
  # carries the same options as they do (the test framework's and the build's own).
  set(pch_source "${PROJECT_BINARY_DIR}/tamsel_test_pch.cpp")
  file(CONFIGURE OUTPUT "${pch_source}" CONTENT "// The owner of the test programs' precompiled header.\n")
  add_library(tamsel_test_pch OBJECT "${pch_source}")
  target_link_libraries(tamsel_test_pch PRIVATE tamsel_build_flags GTest::gtest GTest::gmock)
  target_precompile_headers(tamsel_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  # Every test program compiles with -pthread, as some already do through their libraries' flags:
  # the header is valid only where _REENTRANT stands as it did when the header was built. And g++ 12
  # loses the system-header mark of what comes from a precompiled header, and then reports its known
  # -O2 false positives inside std::string's inlined copies as the test's own.
  set(shared_options -pthread
      $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread>)
  target_compile_options(tamsel_test_pch PRIVATE ${shared_options})
  set(pending "${PROJECT_SOURCE_DIR}")
  while(pending)
    list(POP_FRONT pending dir)
    get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${children})
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE" AND target MATCHES "_tests$")
        target_precompile_headers(${target} REUSE_FROM tamsel_test_pch)
        target_compile_options(${target} PRIVATE ${shared_options})
      endif()
    endforeach()
  endwhile()
endfunction()

# tamsel_build_paths(<target> NAME VALUE [NAME VALUE ...])
# Paths of this build that a target's code reads (its programs, generated models, the checkout's
# fixtures), each as the macro NAME for a `const char*` from the generated header
# "tamsel_build_paths.hpp", which the target's files include. The values live in one generated
# source file of the target: as compile definitions, these absolute paths would enter the compiler
# cache's hash of every file of the target, and a clone at another path could reuse none of them.
# VALUE may hold generator expressions ($<TARGET_FILE:...>).
function(tamsel_build_paths target)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_build_paths")
  set(header "// Generated by tamsel_build_paths: the build's own paths for ${target}.\n#pragma once\n")
  set(source "// Generated by tamsel_build_paths: the build's own paths for ${target}.\n#include \"tamsel_build_paths.hpp\"\n")
  set(names ${ARGN})
  while(names)
    list(POP_FRONT names name value)
    string(APPEND header "extern const char* const tamsel_build_path_${name};\n#define ${name} tamsel_build_path_${name}\n")
    string(APPEND source "const char* const tamsel_build_path_${name} = \"${value}\";\n")
  endwhile()
  file(CONFIGURE OUTPUT "${dir}/tamsel_build_paths.hpp" CONTENT "${header}")
  file(GENERATE OUTPUT "${dir}/tamsel_build_paths.cpp" CONTENT "${source}")
  target_sources(${target} PRIVATE "${dir}/tamsel_build_paths.cpp")
  target_include_directories(${target} PRIVATE "${dir}")
endfunction()
