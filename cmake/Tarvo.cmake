# Shared build rules: every package is one static library named tarvo_<pkg>,
# built from the .cpp files of its directory (tests excluded), with one test
# executable built from its *_test.cpp files.

set(CMAKE_CXX_FLAGS_RELEASE "-O2" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_RELEASE "-O2" CACHE STRING "" FORCE)
# Sanitize: AddressSanitizer and UndefinedBehaviorSanitizer for local runs.
# Undefined behaviour aborts (no recovery) so that a test meeting it fails
# instead of printing a line that nobody reads. FORCE, because project()
# already left empty cache entries for a build type it does not know.
set(TARVO_SANITIZE_FLAGS
  "-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all")
set(CMAKE_CXX_FLAGS_SANITIZE "${TARVO_SANITIZE_FLAGS}" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_SANITIZE "${TARVO_SANITIZE_FLAGS}" CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_SANITIZE "-fsanitize=address,undefined" CACHE STRING "" FORCE)
set(CMAKE_SHARED_LINKER_FLAGS_SANITIZE "-fsanitize=address,undefined" CACHE STRING "" FORCE)
set_property(CACHE CMAKE_BUILD_TYPE PROPERTY STRINGS Release Debug RelWithDebInfo Sanitize)

set(TARVO_WARNINGS -Wall -Wextra)

# Test binaries compile their own translation units at -O1 in a Release
# build: a third less compile time for the test groups, which are most of a
# cold build. What they test, the libraries, stays at -O2 as the program
# has it; only the test bodies (and the inline code they instantiate) are
# optimised less, which changes speed, not behaviour.
set(TARVO_TEST_OPTIMIZE "-O1" CACHE STRING "Optimisation of test translation units in a Release build")
# At -O1 g++ 12 warns falsely about std::string's inlined copies into the
# small-string buffer (-Warray-bounds, -Wstringop-overflow) in test bodies
# that build strings with +.
set(TARVO_TEST_FLAGS $<$<CONFIG:Release>:${TARVO_TEST_OPTIMIZE}> -Wno-array-bounds -Wno-stringop-overflow)

# ccache with the checkout as base directory: paths inside it are hashed
# relative to it, so a clone in another folder (as CI makes) hits the cache.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # The sloppiness lets ccache cache compilations that use a precompiled
  # header (it cannot see the macros and times inside the .gch itself).
  set(TARVO_COMPILER_LAUNCHER
    ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR}
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${TARVO_COMPILER_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TARVO_COMPILER_LAUNCHER})
endif()

find_package(GTest REQUIRED)
include(GoogleTest)
find_package(fmt REQUIRED)

# Precompiled headers. Most of a translation unit's parse is the standard
# library, fmt and (in tests) GoogleTest; they are compiled once into two
# shared headers that every package reuses: one for the libraries, one for
# the tests. Only third-party headers go in, so our own headers still have
# to say what they include. A reused header is only valid for translation
# units compiled with the same options and the same definitions of the
# macros it reads, which is why the anchors link what the packages link
# (fmt's FMT_SHARED, GoogleTest's GTEST_HAS_PTHREAD).
# ccache keeps working with them through its pch sloppiness (below).
option(TARVO_PCH "Precompiled headers for the packages and their tests" ON)
set(TARVO_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdlib> <cstring>
  <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <span>
  <string> <string_view> <unordered_map> <unordered_set> <utility> <variant> <vector>
  <fmt/core.h>)
if(TARVO_PCH)
  add_library(tarvo_pch_lib STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_compile_options(tarvo_pch_lib PRIVATE ${TARVO_WARNINGS})
  target_link_libraries(tarvo_pch_lib PRIVATE fmt::fmt)
  target_precompile_headers(tarvo_pch_lib PRIVATE ${TARVO_PCH_HEADERS})

  add_library(tarvo_pch_test STATIC ${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp)
  target_compile_options(tarvo_pch_test PRIVATE ${TARVO_WARNINGS} ${TARVO_TEST_FLAGS})
  target_link_libraries(tarvo_pch_test PRIVATE fmt::fmt GTest::gtest GTest::gmock)
  target_precompile_headers(tarvo_pch_test PRIVATE ${TARVO_PCH_HEADERS}
    <gtest/gtest.h> <gmock/gmock.h>)
endif()

# tarvo_reuse_pch(<target> lib|test)
# The target links fmt, so that it compiles with the definitions the shared
# header was made with.
function(tarvo_reuse_pch target kind)
  if(TARVO_PCH)
    target_precompile_headers(${target} REUSE_FROM tarvo_pch_${kind})
    target_link_libraries(${target} PRIVATE fmt::fmt)
  endif()
endfunction()

# Unity builds: a package's sources are compiled a few at a time as one
# translation unit, so the headers they share are parsed, and the inline
# code they share is optimised, once per group instead of once per file.
# Groups are filled in file order up to a budget of source bytes, so that
# no group takes much longer than the slowest single file did; a file over
# the budget stays alone. Names private to a file (anonymous namespaces,
# file-local aliases) must therefore be unique within its package.
option(TARVO_UNITY "Compile each package's sources in small unity groups" ON)
set(TARVO_UNITY_LIB_BYTES 36000 CACHE STRING "Source bytes per unity group of a library")
set(TARVO_UNITY_TEST_BYTES 20000 CACHE STRING "Source bytes per unity group of a test binary")

# tarvo_unity(<target> <budget> sources...)
function(tarvo_unity target budget)
  if(NOT TARVO_UNITY)
    return()
  endif()
  set(group 0)
  set(filled 0)
  foreach(src IN LISTS ARGN)
    file(SIZE ${src} size)
    math(EXPR after "${filled} + ${size}")
    if(filled GREATER 0 AND after GREATER budget)
      math(EXPR group "${group} + 1")
      set(filled ${size})
    else()
      set(filled ${after})
    endif()
    set_property(SOURCE ${src} PROPERTY UNITY_GROUP "${target}_${group}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# tarvo_package(<pkg> [DEPS libs...])
# Builds tarvo_<pkg> from the directory's sources and, when there are tests,
# the test binary <pkg>_test linked against it.
function(tarvo_package pkg)
  cmake_parse_arguments(A "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM srcs ${tests})
  endif()
  set(lib tarvo_${pkg})
  if(srcs)
    add_library(${lib} STATIC ${srcs})
    target_include_directories(${lib} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${lib} PRIVATE ${TARVO_WARNINGS})
    target_link_libraries(${lib} PUBLIC ${A_DEPS})
    tarvo_reuse_pch(${lib} lib)
    tarvo_unity(${lib} ${TARVO_UNITY_LIB_BYTES} ${srcs})
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${lib} INTERFACE ${A_DEPS})
  endif()
  if(tests)
    add_executable(${pkg}_test ${tests})
    target_compile_options(${pkg}_test PRIVATE ${TARVO_WARNINGS} ${TARVO_TEST_FLAGS})
    target_compile_definitions(${pkg}_test PRIVATE
      TARVO_TESTDATA="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    target_link_libraries(${pkg}_test PRIVATE ${lib} ${A_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    tarvo_reuse_pch(${pkg}_test test)
    tarvo_unity(${pkg}_test ${TARVO_UNITY_TEST_BYTES} ${tests})
    gtest_discover_tests(${pkg}_test DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()

# mimalloc serves malloc in every program linked with tarvo_base, when it is
# installed: a snapshot makes and frees millions of small blocks, and the C
# library's allocator spends much of a read of facts.jsonl sorting the free
# chunks a previous store left behind. Sanitizer builds keep the sanitizer's
# allocator. The library is linked even though no code calls it by name
# (it replaces malloc by symbol interposition), so "as needed" is turned off
# around it.
find_package(mimalloc CONFIG QUIET)
set(CMAKE_LINK_LIBRARY_USING_TARVO_ALWAYS
  "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_TARVO_ALWAYS_SUPPORTED TRUE)
if(mimalloc_FOUND AND NOT CMAKE_BUILD_TYPE STREQUAL "Sanitize")
  message(STATUS "tarvo: allocator mimalloc ${mimalloc_VERSION}")
  set(TARVO_MIMALLOC ON)
else()
  message(STATUS "tarvo: allocator of the C library")
  set(TARVO_MIMALLOC OFF)
endif()

# tarvo_use_allocator(<pkg>): tarvo_<pkg> and everything linked with it use
# the chosen allocator.
function(tarvo_use_allocator pkg)
  if(TARVO_MIMALLOC)
    target_link_libraries(tarvo_${pkg} PUBLIC "$<LINK_LIBRARY:TARVO_ALWAYS,mimalloc>")
    target_compile_definitions(tarvo_${pkg} PRIVATE TARVO_MIMALLOC)
  endif()
endfunction()
