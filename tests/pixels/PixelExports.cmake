# Checks that PROGRAM's dynamic symbol table defines every name in SYMBOLS as a function
# with its plain (C) name.
execute_process(COMMAND nm -D --defined-only ${PROGRAM} OUTPUT_VARIABLE table RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm -D failed on ${PROGRAM}")
endif()
foreach(symbol ${SYMBOLS})
  if(NOT table MATCHES "[0-9a-f]+ T ${symbol}\n")
    message(FATAL_ERROR "${symbol} is not exported by ${PROGRAM}")
  endif()
endforeach()
message(STATUS "all of ${SYMBOLS} exported")
