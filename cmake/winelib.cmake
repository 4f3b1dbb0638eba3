# Toolchain for the Win32 user interface built as a Winelib program.
#   cmake -S . -B build/gui -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/winelib.cmake \
#         -DZV_ENGINE_DIR=build/native
set(ZV_WINELIB ON CACHE BOOL "Build the Winelib user interface" FORCE)

set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/winegcc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/wineg++)
set(CMAKE_RC_COMPILER /usr/lib/wine/wrc)
# wrc speaks -o, not the /fo of Microsoft's resource compiler.
set(CMAKE_RC_COMPILE_OBJECT "<CMAKE_RC_COMPILER> <DEFINES> <INCLUDES> <FLAGS> -o <OBJECT> <SOURCE>")
set(CMAKE_RC_OUTPUT_EXTENSION .res)

set(CMAKE_EXECUTABLE_SUFFIX .exe)
set(CMAKE_EXECUTABLE_SUFFIX_C .exe)
set(CMAKE_EXECUTABLE_SUFFIX_CXX .exe)
