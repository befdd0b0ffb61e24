# Run by `cmake --install` (packaging/CMakeLists.txt): writes ADC_PC_FILE from
# ADC_PC_TEMPLATE with the prefix being installed into, in its plain form.
cmake_path(SET ADC_PC_PREFIX NORMALIZE "${CMAKE_INSTALL_PREFIX}")
# /usr/ -> /usr, but / stays /
string(REGEX REPLACE "(.)/$" "\\1" ADC_PC_PREFIX "${ADC_PC_PREFIX}")
configure_file("${ADC_PC_TEMPLATE}" "${ADC_PC_FILE}" @ONLY)
