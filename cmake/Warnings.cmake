# The warnings every target of ours builds with, and keeps free of. Headers
# of other projects come in as system headers, so their warnings stay out.
add_compile_options(-Wall -Wextra -Wshadow)
# These two are about classes; a C compiler would warn about the flags instead.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual> $<$<COMPILE_LANGUAGE:CXX>:-Wsuggest-override>)
# GCC 12 at -O2 reports -Wrestrict on ordinary std::string inserts and
# appends inside its own headers (a false report, gone in GCC 13).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict)
endif()
