# Script behind the targets of Format.cmake:
#   cmake -DMODE=format|check -DCLANG_FORMAT=<path> -DGIT=<path> -DSOURCE_DIR=<dir> -P RunClangFormat.cmake
if(NOT CLANG_FORMAT)
  message(FATAL_ERROR "clang-format is not installed (scripts/install-deps)")
endif()
if(NOT GIT)
  message(FATAL_ERROR "git is not installed (scripts/install-deps)")
endif()

execute_process(COMMAND ${GIT} ls-files -- *.c *.cpp *.h
                WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE files RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "format needs a git checkout: git ls-files failed in ${SOURCE_DIR}")
endif()
string(REPLACE "\n" ";" files "${files}")
# A tracked file deleted in the working tree is no source any more.
set(present "")
foreach(file IN LISTS files)
  if(EXISTS ${SOURCE_DIR}/${file})
    list(APPEND present ${file})
  endif()
endforeach()

if(MODE STREQUAL "check")
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${present}
                  WORKING_DIRECTORY ${SOURCE_DIR}
                  ERROR_VARIABLE report RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(REGEX MATCHALL "[^\n]+: error: code should be clang-formatted" lines "${report}")
    set(names "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE ":[0-9]+:[0-9]+: error: code should be clang-formatted" "" name "${line}")
      list(APPEND names ${name})
    endforeach()
    list(REMOVE_DUPLICATES names)
    list(LENGTH names count)
    list(JOIN names "\n  " shown)
    message(FATAL_ERROR "${count} file(s) differ from .clang-format "
                        "(cmake --build <dir> --target format rewrites them):\n  ${shown}")
  endif()
  list(LENGTH present count)
  message(STATUS "${count} files match .clang-format")
else()
  execute_process(COMMAND ${CLANG_FORMAT} -i ${present} WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "clang-format failed")
  endif()
endif()
