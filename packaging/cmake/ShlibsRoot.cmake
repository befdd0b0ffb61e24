# Run by CPack once every component is staged and before any package is built:
# a package root that mirrors libadc-card1's libraries, with the shlibs file the
# package itself will carry, so that dpkg-shlibdeps turns the other packages'
# needs of libadc-card.so.1 and libadc-card-sim.so.1 into a dependency on
# libadc-card1 as it would for an installed library.
set(root ${CPACK_ADC_SHLIBS_ROOT})
set(staged ${CPACK_TEMPORARY_DIRECTORY}/libadc-card1${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_ADC_LIBDIR})
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/DEBIAN ${root}/${CPACK_ADC_LIBDIR})
file(GLOB libraries RELATIVE ${staged} ${staged}/lib*.so.*)
if(NOT libraries)
  message(FATAL_ERROR "ShlibsRoot: no shared library staged in ${staged}")
endif()
set(shlibs "")
foreach(library IN LISTS libraries)
  file(CREATE_LINK ${staged}/${library} ${root}/${CPACK_ADC_LIBDIR}/${library} SYMBOLIC)
  # libadc-card.so.1 -> "libadc-card 1 libadc-card1 (>= 1.7.2)"
  if(library MATCHES "^(.+)\\.so\\.([0-9]+)$")
    string(APPEND shlibs "${CMAKE_MATCH_1} ${CMAKE_MATCH_2} libadc-card1 (>= ${CPACK_PACKAGE_VERSION})\n")
  endif()
endforeach()
file(WRITE ${root}/DEBIAN/shlibs "${shlibs}")
