# Runs the resource compiler on a script that must be refused: it must fail,
# print EXPECT (the script's name and line) and leave no output file.
file(WRITE ${OUT} "stale")
execute_process(COMMAND ${RC} ${SCRIPT} -o ${OUT}
  RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the compiler accepted the script:\n${output}${errors}")
endif()
string(FIND "${errors}" "${EXPECT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the compiler's report does not name ${EXPECT}:\n${errors}")
endif()
if(EXISTS ${OUT})
  message(FATAL_ERROR "the compiler left ${OUT} behind")
endif()
message(STATUS "refused as expected: ${errors}")
