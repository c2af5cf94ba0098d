# cmake -DBUILD_DIR=dir -DTARGET=probe -DSYMBOL=name -DEXPECT=found|refused -P linkcheck.cmake
# Builds one link probe: a library linked whole, as its link check links it,
# with an object that calls SYMBOL by a hand-made declaration. Fails unless
# the link succeeded, or failed on SYMBOL alone being undefined, as EXPECT says.
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${TARGET}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(FIND "${out}" "undefined reference to `${SYMBOL}" undefined)
if(EXPECT STREQUAL "found" AND NOT result EQUAL 0)
  message(FATAL_ERROR "${TARGET} should link:\n${out}")
elseif(EXPECT STREQUAL "refused" AND (result EQUAL 0 OR undefined EQUAL -1))
  message(FATAL_ERROR "${TARGET} should be refused for ${SYMBOL} (result ${result}):\n${out}")
endif()
