# Duktape is built from the source Debian ships with duktape-dev, with one
# change to its configuration: the execution-time-out check, so that a
# running script can be stopped. Debian's libduktape is built without it.
#
# corvane_configure_duktape(<dir>) writes duktape.c, duktape.h and the
# changed duk_config.h into <dir>.
function(corvane_configure_duktape dir)
  set(source /usr/share/duktape)
  if(NOT EXISTS ${source}/duktape.c)
    message(FATAL_ERROR "duktape-dev is not installed (scripts/install-deps)")
  endif()
  file(READ ${source}/duk_config.h config)
  string(REPLACE "#undef DUK_USE_EXEC_TIMEOUT_CHECK"
    "#if defined(__cplusplus)\nextern \"C\" int corvane_duk_exec_timeout(void *udata);\n#else\nextern int corvane_duk_exec_timeout(void *udata);\n#endif\n#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) corvane_duk_exec_timeout(udata)"
    config "${config}")
  string(REPLACE "#undef DUK_USE_INTERRUPT_COUNTER" "#define DUK_USE_INTERRUPT_COUNTER" config "${config}")
  file(CONFIGURE OUTPUT ${dir}/duk_config.h CONTENT "${config}" @ONLY)
  configure_file(${source}/duktape.h ${dir}/duktape.h COPYONLY)
  configure_file(${source}/duktape.c ${dir}/duktape.c COPYONLY)
endfunction()
