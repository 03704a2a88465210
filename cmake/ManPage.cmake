# Writes the manual page of a program from its own --help and --version, so that the page and the
# program's help are one text (run with cmake -P).
#   -DHELP2MAN=... -DPROGRAM=... -DSECTIONS=FILE (the page's name line and other sections)
#   -DOUTPUT=DIR/NAME.1 (written gzipped, as NAME.1.gz)
# The defaults that depend on the user's home are shown under "~", not the build's home.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env HOME=/home/usuario QT_QPA_PLATFORM=offscreen
          ${HELP2MAN} --locale=C.UTF-8 --no-info --include=${SECTIONS} ${PROGRAM}
  OUTPUT_VARIABLE page
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "help2man failed for ${PROGRAM}")
endif()
string(REPLACE "/home/usuario" "~" page "${page}")
file(WRITE ${OUTPUT} "${page}")
execute_process(COMMAND gzip -9nf ${OUTPUT} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip failed for ${OUTPUT}")
endif()
