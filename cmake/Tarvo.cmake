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

# g++ collects its own garbage whenever its heap has grown past a floor that
# it sets at 128 MB on machines like ours; our unity groups reach 400-800 MB,
# so each collected a few times, 4-5% of its compile time. With a floor of
# 512 MB most never collect, for at most a few tens of MB more each. The
# objects are the same, byte for byte.
add_compile_options(
  "$<$<OR:$<COMPILE_LANG_AND_ID:CXX,GNU>,$<COMPILE_LANG_AND_ID:C,GNU>>:--param=ggc-min-heapsize=524288>")

# Test binaries compile their own translation units at -Og in a Release
# build: a test group spends most of its time optimising and emitting the
# code of its test bodies, and -Og takes about a quarter less of it than
# -O1 (which took a quarter less than -O2), for objects a third the size of
# -O0's. What they test, the libraries, stays at -O2 as the program has it;
# only the test bodies (and the inline code they instantiate) are optimised
# less, which changes speed, not behaviour.
set(TARVO_TEST_OPT_LEVEL "-Og" CACHE STRING "Optimisation of test translation units in a Release build")
# The level's former name, whose cached -O1 would otherwise outlive the
# change of the default.
unset(TARVO_TEST_OPTIMIZE CACHE)
# At -Og and -O1 g++ 12 warns falsely about std::string's inlined copies
# into the small-string buffer (-Warray-bounds, -Wstringop-overflow) in
# test bodies that build strings with +.
set(TARVO_TEST_FLAGS $<$<CONFIG:Release>:${TARVO_TEST_OPT_LEVEL}> -Wno-array-bounds -Wno-stringop-overflow)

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

# Unity builds: a package's sources are compiled several at a time as one
# translation unit, so the headers they share are parsed, and the inline
# code they share is instantiated and optimised, once per group instead of
# once per file. Groups are filled in file order up to a budget of source
# bytes; a file over the budget stays alone. Names private to a file
# (anonymous namespaces, file-local aliases) must therefore be unique within
# its package.
# The budgets: every group pays again for the code that all files of its
# package instantiate (GoogleTest's printers and matchers, the string and
# container members, the records' special members), so fewer groups cost
# less. Doubling the budgets to these took a fifth off the groups' CPU time;
# doubling them once more saved only a few percent more. A group of either
# kind stays well under a minute and about a gigabyte.
option(TARVO_UNITY "Compile each package's sources in unity groups" ON)
set(TARVO_UNITY_LIB_BUDGET_BYTES 144000 CACHE STRING "Source bytes per unity group of a library")
set(TARVO_UNITY_TEST_BUDGET_BYTES 160000 CACHE STRING "Source bytes per unity group of a test binary")
# The budgets' former names, whose cached values would otherwise outlive a
# change of the defaults.
unset(TARVO_UNITY_LIB_BYTES CACHE)
unset(TARVO_UNITY_TEST_BYTES CACHE)
unset(TARVO_UNITY_LIB_BUDGET CACHE)
unset(TARVO_UNITY_TEST_BUDGET CACHE)

# tarvo_unity(<target> <budget> sources...)
function(tarvo_unity target budget)
  if(NOT TARVO_UNITY)
    return()
  endif()
  set(group 0)
  set(filled 0)
  foreach(src IN LISTS ARGN)
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(SIZE ${path} size)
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
    tarvo_unity(${lib} ${TARVO_UNITY_LIB_BUDGET_BYTES} ${srcs})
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
    tarvo_unity(${pkg}_test ${TARVO_UNITY_TEST_BUDGET_BYTES} ${tests})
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
