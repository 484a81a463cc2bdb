# Receita das dependências estáticas (incluída por construir_dependencias). O hash deste arquivo, com as versões dos
# pacotes do Debian, é a chave do cache. Usa ALVO, PREFIXO, TRABALHO e NUCLEOS de quem a inclui.

construir_dependencias_receita() {
cat >"$TRABALHO/toolchain.cmake" <<FIM
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $ALVO-gcc-posix)
set(CMAKE_CXX_COMPILER $ALVO-g++-posix)
set(CMAKE_RC_COMPILER $ALVO-windres)
set(CMAKE_AR $ALVO-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB $ALVO-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/$ALVO $PREFIXO)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
FIM
export PKG_CONFIG_LIBDIR="$PREFIXO/lib/pkgconfig:/usr/$ALVO/lib/pkgconfig" PKG_CONFIG_PATH=

# Só a libz.a: a libz.dll.a do mingw levaria o programa a pedir zlib1.dll.
ZLIB=(-DZLIB_LIBRARY=/usr/$ALVO/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/$ALVO/include)
COMUM=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$TRABALHO/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$PREFIXO" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF)

construir() {
  local nome="$1" fonte="$2"; shift 2
  log "compilando $nome"
  cmake -S "$fonte" -B "$TRABALHO/build-$nome" "${COMUM[@]}" "$@" >"$TRABALHO/$nome.log" 2>&1 &&
    cmake --build "$TRABALHO/build-$nome" -j"$NUCLEOS" >>"$TRABALHO/$nome.log" 2>&1 &&
    cmake --install "$TRABALHO/build-$nome" >>"$TRABALHO/$nome.log" 2>&1 ||
    { tail -40 "$TRABALHO/$nome.log"; exit 1; }
}

construir libxml2 "$TRABALHO/libxml2" -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
  -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_ICU=OFF
construir libxlsxwriter "$TRABALHO/libxlsxwriter" "${ZLIB[@]}" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
construir curl "$TRABALHO/curl" "${ZLIB[@]}" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF \
  -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF \
  -DCURL_ZSTD=OFF -DENABLE_MANUAL=OFF -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none
construir googletest /usr/src/googletest -Dgtest_disable_pthreads=OFF

# cpp-httplib: o cabeçalho único da fonte, com um config do CMake que liga as bibliotecas de rede do Windows.
install -D -m644 "$TRABALHO/cpp-httplib/httplib.h" "$PREFIXO/include/httplib.h"
mkdir -p "$PREFIXO/lib/cmake/httplib"
cat >"$PREFIXO/lib/cmake/httplib/httplibConfig.cmake" <<'FIM'
if(NOT TARGET httplib::httplib)
  add_library(httplib::httplib INTERFACE IMPORTED)
  get_filename_component(_raiz "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  set_target_properties(httplib::httplib PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_raiz}/include"
                                                    INTERFACE_LINK_LIBRARIES "ws2_32;crypt32")
endif()
FIM
# nlohmann-json: só cabeçalhos; o config do Debian é relocável.
mkdir -p "$PREFIXO/include" "$PREFIXO/share/cmake"
cp -r /usr/include/nlohmann "$PREFIXO/include/"
cp -r /usr/share/cmake/nlohmann_json "$PREFIXO/share/cmake/"

}
