# cmake -DCXX=... -DTARGET=name -DINCLUDES=a|b -DHEADER=x/y.h -DEXPECT=found|refused -P includecheck.cmake
# Compiles one line that includes HEADER with the include path of a target
# (INCLUDES) and fails unless the header was found, or refused as missing,
# as EXPECT says.
string(REPLACE "|" ";" dirs "${INCLUDES}")
set(flags "")
foreach(dir ${dirs})
  list(APPEND flags "-I${dir}")
endforeach()
string(MAKE_C_IDENTIFIER "${HEADER}" stem)
# One probe per case: cases of one header for several targets run at once.
set(probe "${CMAKE_CURRENT_BINARY_DIR}/includecheck_${TARGET}_${stem}_${EXPECT}.cpp")
file(WRITE "${probe}" "#include \"${HEADER}\"\n")
execute_process(COMMAND "${CXX}" -std=c++20 -fsyntax-only ${flags} "${probe}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE "${probe}")
# The header itself missing (GCC's and clang's words), not one it includes.
string(FIND "${out}" "${HEADER}: No such file or directory" gcc)
string(FIND "${out}" "'${HEADER}' file not found" clang)
if(NOT result EQUAL 0 AND (NOT gcc EQUAL -1 OR NOT clang EQUAL -1))
  set(missing TRUE)
else()
  set(missing FALSE)
endif()
if(EXPECT STREQUAL "found" AND NOT result EQUAL 0)
  message(FATAL_ERROR "${HEADER} should compile here:\n${out}")
elseif(EXPECT STREQUAL "refused" AND NOT missing)
  message(FATAL_ERROR "${HEADER} should not be found here (result ${result}):\n${out}")
endif()
