include(GoogleTest)

# corvane_install(DESTINATION <folder> TARGETS <targets...>)
# Installs built targets and makes corvane-installed build them: that target
# builds everything `cmake --install` copies (./run builds it), so that an
# install never looks for a file a partial build did not make.
function(corvane_install)
  cmake_parse_arguments(I "" "DESTINATION" "TARGETS" ${ARGN})
  install(TARGETS ${I_TARGETS} DESTINATION ${I_DESTINATION})
  add_dependencies(corvane-installed ${I_TARGETS})
endfunction()

# corvane_test(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest program, its cases registered with CTest one by one.
function(corvane_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} corvane_test_support GTest::gtest GTest::gmock GTest::gtest_main
                                        Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()
