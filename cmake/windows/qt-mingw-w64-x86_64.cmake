# Builds Qt for Windows x64 (scripts/windows-qt): the mingw-w64 toolchain of the project, but with
# the shared C and C++ runtimes, as Qt's DLLs and the programs using them share one runtime.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake)
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "")
