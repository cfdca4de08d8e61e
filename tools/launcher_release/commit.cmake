# Writes the source tree's current commit to OUTPUT, rewriting the file only when the
# commit changed so that an unchanged tree rebuilds nothing.
#   cmake -DSOURCE=<source tree> -DOUTPUT=<file> -P commit.cmake
execute_process(COMMAND git -C "${SOURCE}" rev-parse HEAD
  OUTPUT_VARIABLE commit RESULT_VARIABLE result
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT result EQUAL 0 OR NOT commit MATCHES "^[0-9a-f]+$")
  # Outside a git checkout (an unpacked source archive) there is no commit to name.
  set(commit 0000000000000000000000000000000000000000)
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${commit}\n")
