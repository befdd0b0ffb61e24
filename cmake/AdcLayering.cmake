# The layering of the rooms, checked by the build: a test that compiles one
# include of a higher room's header with a lower room's include folders, and
# passes only when the compiler cannot find the header.
#
#   adc_layering_test(NAME ROOM_TARGET HEADER)
#
# ROOM_TARGET is the lower room's target (its usage requirements are what a
# source of that room compiles with); HEADER a header of a room above it.
function(adc_layering_test name room header)
  if(NOT ADC_BUILD_TESTS OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/layering/${name}.cpp)
  file(WRITE ${probe} "// A lower room reaching up: must not compile.\n#include \"${header}\"\n")
  add_library(layering-${name} OBJECT EXCLUDE_FROM_ALL ${probe})
  target_link_libraries(layering-${name} PRIVATE ${room})
  add_test(NAME layering.${name}
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target layering-${name})
  # Another failure (a syntax error, a missing target) is no proof: only the
  # header not being found is.
  string(REPLACE "." "\\." header_pattern "${header}")
  # One build tool at a time in the tree; the compiler's verdict needs no
  # memory checker (valgrind's stage leaves these out by their label).
  set_tests_properties(layering.${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "${header_pattern}: No such file or directory"
    RESOURCE_LOCK adc_build_tree
    LABELS no-valgrind)
endfunction()
