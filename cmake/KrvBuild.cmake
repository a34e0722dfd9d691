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
# and no test counts on running first. The listing of a sanitised program's
# cases on a busy machine is waited for minutes, as every wait of the tests
# is. A case's time is a bound against a hang only: a sanitised case that
# computes for some 40 s of processor time ran for 620 s beside other work
# (a load above 60 on 8 cores), so a case gets a quarter of an hour, well
# above the tests' own patience (libraries/Base/testing/Patience.h), so that
# a wait that gives up tells why.
function(krv_add_test target)
  if(NOT KRV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LINKS} krvTestSupport GTest::gtest GTest::gmock)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 900)
endfunction()

# krv_add_real_window_tests(<target> CASES <gtest filter>)
# The cases of a GUI test program that need the window system (the keyboard
# focus, the user's input through the X server), once more in a real X
# server: <target>.InARealWindow, and <target>.UnderAWindowManager with
# openbox running, as on a desktop. Without xvfb-run they run on the
# offscreen platform only, with the other tests; without openbox there is no
# second entry. The event dispatcher without GLib looks at the X events on
# every turn: with GLib, X input held back while a test waits for the input
# tool's last step would wait for the next X event as well. The windows need
# no OpenGL: without the X platform's GL integration no GL driver is loaded,
# whose software renderer (Mesa's swrast) leaves a buffer that a sanitised
# build reports at the end, from a library unloaded by then, which no
# suppression can name. The X keyboard library reads its key map with
# strndup past the end of a buffer it does not end with a NUL, which the
# strict string checks of a sanitised build report, and the X platform's
# session bus library keeps a buffer to the end of the process: only those
# libraries are exempt.
function(krv_add_real_window_tests target)
  if(NOT KRV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CASES" "" ${ARGN})
  find_program(KRV_XVFB_RUN xvfb-run)
  find_program(KRV_OPENBOX openbox)
  if(NOT KRV_XVFB_RUN)
    message(STATUS "xvfb-run not found: the cases of ${target} that need the window system run on the offscreen "
                   "platform only")
    return()
  endif()
  set(asan ${CMAKE_CURRENT_BINARY_DIR}/real-window-asan-suppressions.txt)
  set(lsan ${CMAKE_CURRENT_BINARY_DIR}/real-window-lsan-suppressions.txt)
  file(WRITE ${asan} "interceptor_via_lib:libxkbcommon-x11.so\n")
  file(WRITE ${lsan} "leak:libdbus-1.so\n")
  set(screen -a -s "-screen 0 1600x1000x24")
  set(entries ${target}.InARealWindow)
  add_test(NAME ${target}.InARealWindow
    COMMAND ${KRV_XVFB_RUN} ${screen} $<TARGET_FILE:${target}> --gtest_filter=${ARG_CASES})
  if(KRV_OPENBOX)
    add_test(NAME ${target}.UnderAWindowManager
      COMMAND ${KRV_XVFB_RUN} ${screen} ${CMAKE_SOURCE_DIR}/scripts/under-openbox.sh $<TARGET_FILE:${target}>
              --gtest_filter=${ARG_CASES})
    list(APPEND entries ${target}.UnderAWindowManager)
  else()
    message(STATUS "openbox not found: the cases of ${target} in a real window run without a window manager only")
  endif()
  set_tests_properties(${entries} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_NO_GLIB=1;QT_XCB_GL_INTEGRATION=none"
    ENVIRONMENT_MODIFICATION
      "ASAN_OPTIONS=string_append::suppressions=${asan};LSAN_OPTIONS=string_append::suppressions=${lsan}"
    TIMEOUT 600)
endfunction()
