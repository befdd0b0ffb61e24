# Cross build of 32-bit Windows modules with MinGW-w64 (Debian's
# g++-mingw-w64-i686-posix). The -posix compilers are named on purpose: the
# -win32 flavour's libstdc++ has no std::thread or std::mutex.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ADC_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ADC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ADC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ADC_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ADC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: every module carries its own copy of libgcc, libstdc++ and
# winpthread, so nothing beside the DLLs has to be shipped. The price is one C++
# runtime per module, which is why no exception may cross a module boundary.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
