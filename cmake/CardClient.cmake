# Shared build settings and helpers for every area of the client.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# Warnings for our own code only; dependency headers come in as SYSTEM.
add_library(cc_warnings INTERFACE)
target_compile_options(cc_warnings INTERFACE -Wall -Wextra)

# Source locations (binding error lines, assertions) name files relative to the repository, the
# same in every checkout and build folder. A compiler cache may hand the compiler paths relative
# to the build folder ("../manual/x"), so that form is mapped too.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
file(RELATIVE_PATH _cc_source_from_build ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR})
if(_cc_source_from_build)
  if(NOT _cc_source_from_build MATCHES "/$")
    string(APPEND _cc_source_from_build "/")
  endif()
  add_compile_options(-fmacro-prefix-map=${_cc_source_from_build}=)
endif()

# The gold linker links the test programs in well under half the time of the default one.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=gold CC_HAS_GOLD)
if(CC_HAS_GOLD)
  add_link_options(-fuse-ld=gold)
endif()

# Line tables are all a release build's backtraces and profiles need; full debug information made
# every object of the release build about a third slower to compile.
foreach(_cc_lang C CXX)
  string(REPLACE "-g" "-g1" CMAKE_${_cc_lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${_cc_lang}_FLAGS_RELWITHDEBINFO}")
endforeach()

if(CC_SANITIZE)
  # Line tables are all the sanitizers' reports need; full debug information made the build slower.
  string(REPLACE "-g" "-g1" CMAKE_C_FLAGS_DEBUG "${CMAKE_C_FLAGS_DEBUG}")
  string(REPLACE "-g" "-g1" CMAKE_CXX_FLAGS_DEBUG "${CMAKE_CXX_FLAGS_DEBUG}")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The script host checks natives' returns in this build (manual/ScriptHost.h).
  add_compile_definitions(CC_SANITIZE=1)
endif()

if(CC_THREAD_SANITIZE)
  if(CC_SANITIZE)
    message(FATAL_ERROR "CC_THREAD_SANITIZE and CC_SANITIZE need build folders of their own")
  endif()
  # The race checker slows unoptimised code several times over again; -O1 keeps its stacks whole
  # and the run time of the thread tests a fraction of what -O0 costs.
  string(REPLACE "-g" "-g1" CMAKE_C_FLAGS_DEBUG "${CMAKE_C_FLAGS_DEBUG}")
  string(REPLACE "-g" "-g1" CMAKE_CXX_FLAGS_DEBUG "${CMAKE_CXX_FLAGS_DEBUG}")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer $<$<CONFIG:Debug>:-O1>)
  add_link_options(-fsanitize=thread)
endif()

# cc_library(name SOURCES ... LIBS ...): one library per area, include root is the project top
# plus platform/ (so engine stand-in headers read "engine/Ref.h").
function(cc_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform)
  target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE cc_warnings)
endfunction()

# The checkout's and build folder's paths, for the tests that start servers or the client.
configure_file(${CMAKE_CURRENT_LIST_DIR}/cc_build_paths.h.in ${CMAKE_BINARY_DIR}/generated/cc_build_paths.h @ONLY)

include(GoogleTest)
find_package(GTest REQUIRED)

# cc_test(name SOURCES ... LIBS ... [DISPLAY]): a GoogleTest binary whose cases ctest runs one by one.
# DISPLAY marks tests that need an X server; each of them gets a virtual one of its own.
function(cc_test name)
  cmake_parse_arguments(A "DISPLAY" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main Threads::Threads cc_warnings)
  target_include_directories(${name} PRIVATE ${CMAKE_BINARY_DIR}/generated)
  # The tests' own code needs no full optimisation: at -O1 it compiles in about half the time, and
  # the code under test keeps the build's level in its libraries.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  # Each window test runs on an X server of its own, so focus, stacking and injected input are
  # never taken by another test's window, and window tests run side by side.
  if(A_DISPLAY)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/with_own_display.sh)
  endif()
  # Programs whose code crosses threads (tests/CMakeLists.txt lists them) carry the label
  # "threads": the race checker's build runs those.
  set(_cc_properties TIMEOUT 300 ENVIRONMENT "CC_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(name IN_LIST CC_THREAD_TESTS)
    list(APPEND _cc_properties LABELS threads)
  endif()
  # Suites named *Child are the second process of a test that starts it; they are no test alone.
  # The list is read when the program is linked, side by side with the rest of the build, not one
  # program after another when the suite starts.
  gtest_discover_tests(${name} DISCOVERY_MODE POST_BUILD DISCOVERY_TIMEOUT 60 TEST_FILTER "-*Child.*"
    PROPERTIES ${_cc_properties})
endfunction()

# cc_bench(name SOURCES ... LIBS ...): a Google Benchmark binary under build/bench.
function(cc_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/platform)
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark Threads::Threads cc_warnings)
endfunction()

# Areas shared by several changes keep one CMake fragment per component (*.cmake beside the
# CMakeLists.txt), so components can be added without touching each other's build files.
macro(cc_include_fragments)
  file(GLOB _cc_fragments ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _cc_fragments)
  foreach(_cc_fragment ${_cc_fragments})
    include(${_cc_fragment})
  endforeach()
endmacro()
