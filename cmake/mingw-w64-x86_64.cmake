# Cross-builds the Windows launcher and its tests with Debian's mingw-w64
# (the posix thread model, for std::thread and std::mutex). The tests run
# under Wine: CTest starts each test program through wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: no mingw runtime DLLs to ship or to find under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(ZELVO_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(ZELVO_SETARCH NAMES setarch NO_CMAKE_FIND_ROOT_PATH)
if(ZELVO_WINE64 AND ZELVO_SETARCH)
  # Wine maps the system's shared page at a fixed address. With the address
  # layout randomised, a new Wine process now and then finds that address
  # taken and ends at once without a word ("failed to map the shared user
  # data", about one start in two thousand here): with the layout fixed it
  # never does.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELVO_SETARCH} x86_64 -R ${ZELVO_WINE64})
elseif(ZELVO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELVO_WINE64})
endif()
