include(GoogleTest)

# corvane_install(DESTINATION <folder> TARGETS <targets...>)
# Installs built targets and makes corvane-installed build them: that target
# builds everything `cmake --install` copies (./run builds it), so that an
# install never looks for a file a partial build did not make. Each target
# installs itself where it is made: programs in bin, shared libraries,
# plug-ins and helper programs beside each other in lib/corvane (the
# programs' run path). packaging/ and share/ install the files around them.
function(corvane_install)
  cmake_parse_arguments(I "" "DESTINATION" "TARGETS" ${ARGN})
  install(TARGETS ${I_TARGETS} DESTINATION ${I_DESTINATION})
  add_dependencies(corvane-installed ${I_TARGETS})
endfunction()

# corvane_test(<name> SOURCES <files...> LIBS <targets...> [LONG <filter>])
# One GoogleTest program, its cases registered with CTest one by one. The
# cases LONG names (a --gtest_filter pattern) are the few whose work alone
# takes minutes under the sanitizers: a busy machine stretches them by the
# load, so they get a longer bound than the rest; it only catches a hang.
function(corvane_test name)
  cmake_parse_arguments(T "" "LONG" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} corvane_test_support GTest::gtest GTest::gmock GTest::gtest_main
                                        Threads::Threads)
  if(T_LONG)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_LONG}"
                         PROPERTIES TIMEOUT 300)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_LONG}"
                         PROPERTIES TIMEOUT 1200)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# corvane_gui_test(<name> SOURCES <files...> LIBS <targets...> [LONG <filter>])
# A desktop-side test program: GoogleTest with a QApplication on the
# offscreen platform. LeakSanitizer skips only the one-time allocations of
# Qt's and fontconfig's own caches (tests/support/lsan-qt.supp). LONG is
# corvane_test's.
function(corvane_gui_test name)
  cmake_parse_arguments(T "" "LONG" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  target_link_libraries(${name} PRIVATE ${T_LIBS} corvane_test_support corvane_gui_test_main GTest::gtest
                                        GTest::gmock Threads::Threads)
  # The test main chooses the offscreen platform itself; the one variable
  # passed here is LeakSanitizer's (gtest_discover_tests keeps only the
  # first entry of a list-valued ENVIRONMENT).
  set(lsan "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan-qt.supp:print_suppressions=0")
  if(T_LONG)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_LONG}"
                         PROPERTIES TIMEOUT 300 ENVIRONMENT "${lsan}")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_LONG}"
                         PROPERTIES TIMEOUT 1200 ENVIRONMENT "${lsan}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300 ENVIRONMENT "${lsan}")
  endif()
endfunction()

# corvane_screenshots(<name> COMMAND <command...> DEPENDS <targets...>)
# One program or script that makes pictures for docs/screenshots: the target
# screenshots-<name>, which the target screenshots runs (neither is part of
# a plain build). The command writes into ${CORVANE_SCREENSHOT_DIR}.
function(corvane_screenshots name)
  cmake_parse_arguments(S "" "" "COMMAND;DEPENDS" ${ARGN})
  add_custom_target(screenshots-${name} COMMAND ${S_COMMAND} VERBATIM USES_TERMINAL)
  if(S_DEPENDS)
    add_dependencies(screenshots-${name} ${S_DEPENDS})
  endif()
  add_dependencies(screenshots screenshots-${name})
endfunction()
