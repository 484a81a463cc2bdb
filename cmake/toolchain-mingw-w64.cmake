# Compilação cruzada para Windows x64 com o mingw-w64 do Debian (compiladores -posix: std::thread).
# QUORVEX_PREFIXO_WINDOWS: prefixo com as dependências estáticas e o Qt (pode ser uma lista).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_alvo x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${_alvo}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_alvo}-g++-posix)
set(CMAKE_RC_COMPILER ${_alvo}-windres)
set(CMAKE_AR ${_alvo}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_alvo}-gcc-ranlib-posix CACHE FILEPATH "")

# Repassa o prefixo para as verificações do CMake (try_compile) que releem este arquivo.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEX_PREFIXO_WINDOWS)
if(NOT QUORVEX_PREFIXO_WINDOWS AND DEFINED ENV{QUORVEX_PREFIXO_WINDOWS})
  set(QUORVEX_PREFIXO_WINDOWS $ENV{QUORVEX_PREFIXO_WINDOWS})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${_alvo} ${QUORVEX_PREFIXO_WINDOWS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# O nlohmann-json (só cabeçalhos) vem do prefixo das dependências, nunca de /usr/include.

# pkg-config só enxerga os .pc do prefixo e do mingw, nunca os do Linux.
set(_pc "")
foreach(p ${QUORVEX_PREFIXO_WINDOWS} /usr/${_alvo})
  string(APPEND _pc "${p}/lib/pkgconfig:")
endforeach()
set(ENV{PKG_CONFIG_LIBDIR} "${_pc}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Binários estáticos: sem libwinpthread-1.dll nem libstdc++-6.dll ao lado do programa.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# ctest e gtest_discover_tests rodam os testes pelo Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
