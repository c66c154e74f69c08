# Targets `format` (rewrites every tracked C and C++ source in the style of
# .clang-format) and `format-check` (lists the files that differ and fails).
# The files are the ones git tracks when the target runs, so new files count
# without a new configure.
find_program(CLANG_FORMAT NAMES clang-format clang-format-14)
find_package(Git QUIET)

foreach(mode format check)
  set(target format)
  if(mode STREQUAL "check")
    set(target format-check)
  endif()
  add_custom_target(${target}
    COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DCLANG_FORMAT=${CLANG_FORMAT} -DGIT=${GIT_EXECUTABLE}
            -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/RunClangFormat.cmake
    COMMENT "clang-format (${mode}) over the tracked sources"
    VERBATIM USES_TERMINAL)
endforeach()
