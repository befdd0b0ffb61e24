# The Windows cross build: GoogleTest from Debian's source package, and test
# programs run under Wine through a wrapper that keeps Wine out of CTest's way.
if(NOT (WIN32 AND CMAKE_CROSSCOMPILING))
  return()
endif()

# The two modules, their simulators and their tests, adcctl and the one Windows
# benchmark are built for Windows; the host stand-in, the soak, the other
# benchmarks and the fuzz targets are Linux programs. A folder joins once its
# sources build there.
set(ADC_FOLDERS testing cmdline cardlib panelplugin tools bench)

set(ADC_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
               GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-session.in ${CMAKE_BINARY_DIR}/wine-session
               @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
               GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)

# Test lists are read when CTest runs, from inside the Wine session that the test
# stage starts, rather than at build time with no Wine server up.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

if(ADC_BUILD_TESTS)
  set(ADC_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
      "GoogleTest sources built for the cross target")
  if(NOT EXISTS ${ADC_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${ADC_GOOGLETEST_SOURCE} "
                        "(Debian package googletest)")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ADC_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                   SYSTEM)
  # The names find_package(GTest) gives on Linux, so test CMake code is shared.
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
  if(NOT TARGET GTest::GTest)
    add_library(GTest::GTest ALIAS gtest)
  endif()
  if(NOT TARGET GTest::Main)
    add_library(GTest::Main ALIAS gtest_main)
  endif()
  set(GTEST_FOUND TRUE)
  set(GTest_FOUND TRUE)
endif()

# MinGW's GCC 12 reports out-parameters that a member of a dllexport class fills
# as maybe uninitialized, where the Linux build sees that they are set; the
# Linux builds keep the warning.
target_compile_options(adc_warnings INTERFACE -Wno-maybe-uninitialized)
