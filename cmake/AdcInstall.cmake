# Where an installation puts things, and the helpers the folders use to install
# their parts. Every install() names its COMPONENT: the Debian package the file
# belongs to (packaging/CMakeLists.txt builds one package per component).
#
#   libadc-card1     the two shared libraries
#   libadc-card-dev  headers, link names, CMake package, pkg-config modules
#   adc-tools        adcctl, adc-card-driverd and their man pages
#   adc-panel        the panel host, its plug-in, the phone simulator and their man pages
#   python3-adc      the Python module adc (bindings/python)
include(GNUInstallDirs)

# The host's own folder: the real executable with the plug-in beside it, since the
# plug-in reads its version block from the file of its name beside the running
# executable; bin/ holds a link to the host.
set(ADC_INSTALL_HOSTDIR ${CMAKE_INSTALL_LIBDIR}/adc-panel-host)
set(ADC_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/adc)
set(ADC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/AdcCard)
set(ADC_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Installed programs find the installed libraries relative to themselves, so a
# prefix can be moved or unpacked anywhere.
function(adc_relative_rpath target from_dir)
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
  endif()
  file(RELATIVE_PATH to_lib /${from_dir} /${CMAKE_INSTALL_LIBDIR})
  if(to_lib STREQUAL "")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  else()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
  endif()
endfunction()

# The public headers of a library: installed flat under include/adc/ and, for
# users of the build tree (export()), linked into <build>/include/adc/, so that
# both say #include <adc/CADC.h>. Their quoted includes of each other find their
# siblings in that one folder.
set(ADC_BUILD_INCLUDEDIR ${PROJECT_BINARY_DIR}/include)
function(adc_public_headers target)
  file(MAKE_DIRECTORY ${ADC_BUILD_INCLUDEDIR}/adc)
  set(installed)
  foreach(header IN LISTS ARGN)
    get_filename_component(name ${header} NAME)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${ADC_BUILD_INCLUDEDIR}/adc/${name}
         SYMBOLIC COPY_ON_ERROR)
    list(APPEND installed ${header})
  endforeach()
  install(FILES ${installed} DESTINATION ${ADC_INSTALL_INCLUDEDIR} COMPONENT libadc-card-dev)
  target_include_directories(${target} INTERFACE
    $<BUILD_INTERFACE:${ADC_BUILD_INCLUDEDIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endfunction()
