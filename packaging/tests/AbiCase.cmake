# One case of the ABI check: the baseline written from BASE, then LIBRARY checked
# against it; the check's exit status and what it says must be the expected ones.
#   cmake -DSCRIPT=abi.sh -DBASE=... -DLIBRARY=... -DHEADERS=... -DBASELINE=...
#         -DSTATUS=0|1 -DSAYS=regex -P AbiCase.cmake
execute_process(COMMAND ${SCRIPT} accept ${BASE} ${BASELINE} ${HEADERS}
                RESULT_VARIABLE accepted OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT accepted EQUAL 0)
  message(FATAL_ERROR "writing the baseline failed (${accepted}):\n${out}")
endif()
execute_process(COMMAND ${SCRIPT} check ${LIBRARY} ${BASELINE} ${HEADERS}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(NOT status EQUAL STATUS)
  message(FATAL_ERROR "the check exited ${status}, not ${STATUS}")
endif()
if(NOT out MATCHES "${SAYS}")
  message(FATAL_ERROR "the check does not say /${SAYS}/")
endif()
