# Shared build rules of all Korvel libraries and the program.

# Several computations are specified to the last bit: no fused multiply-add
# contraction, no fast-math, no host-specific instruction sets.
add_compile_options(-ffp-contract=off -Wall -Wextra -Wno-unused-parameter)

# Source paths that reach messages (failed type switches, assertions) are
# relative to the source tree, wherever the checkout lies.
# A compiler cache that is told a base directory hands the compiler paths
# relative to the build directory of the target instead: map those too.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=
  "-fmacro-prefix-map=$<PATH:RELATIVE_PATH,${CMAKE_SOURCE_DIR},$<TARGET_PROPERTY:BINARY_DIR>>/=")

option(KRV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(KRV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The threads of the segmentation run are checked with ThreadSanitizer in a
# build of their own (scripts/tsan.sh); it cannot be combined with the above.
option(KRV_SANITIZE_THREAD "Build with ThreadSanitizer" OFF)
if(KRV_SANITIZE_THREAD)
  if(KRV_SANITIZE)
    message(FATAL_ERROR "KRV_SANITIZE_THREAD and KRV_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

find_program(KRV_CCACHE ccache)
if(KRV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KRV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KRV_CCACHE})
endif()

# krv_add_library(<target> SOURCES ... [LINKS ...] [INCLUDE_ROOT dir])
# A shared library whose headers are included relative to INCLUDE_ROOT
# (default: src/ of the calling directory).
function(krv_add_library target)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  if(NOT ARG_INCLUDE_ROOT)
    set(ARG_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR}/src)
  endif()
  add_library(${target} SHARED ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${ARG_INCLUDE_ROOT})
  target_link_libraries(${target} PUBLIC ${ARG_LINKS} PRIVATE ${ARG_PRIVATE_LINKS})
endfunction()

# krv_add_test(<target> SOURCES ... LINKS ...)
# One GoogleTest program per library; CTest runs every test case in its own
# process, so that one failure cannot hide the others. The programs also pass
# run whole (scripts/whole-programs.sh): shared state is reset between tests,
# and no test counts on running first.
function(krv_add_test target)
  if(NOT KRV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} krvTestSupport GTest::gtest GTest::gmock)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
