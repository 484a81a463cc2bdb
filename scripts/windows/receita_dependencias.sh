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
# Sem o MD5 embutido (só serve para não repetir imagens, que a planilha não tem): os nomes MD5_* dele colidem com os
# da libcrypto estática.
construir libxlsxwriter "$TRABALHO/libxlsxwriter" "${ZLIB[@]}" -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DUSE_NO_MD5=ON
# OpenSSL: bibliotecas estáticas, sem programas nem módulos carregáveis (o provedor "legacy" fica dentro da
# libcrypto) e sem ler um openssl.cnf de uma pasta do sistema ao iniciar. Lê o certificado A1 (.pfx) e é o segundo TLS
# da libcurl (o do certificado em token). Com a interface de engines (só os embutidos na libcrypto; nada carregado de
# arquivo), que o SoftHSM2 dos testes usa. Vem antes da curl, que o liga.
log "compilando openssl"
( cd "$TRABALHO/openssl" &&
  ./Configure mingw64 no-shared no-module no-tests no-autoload-config \
    --prefix="$PREFIXO" --libdir=lib --openssldir="$PREFIXO/ssl" \
    CC="$ALVO-gcc-posix" AR="$ALVO-gcc-ar-posix" RANLIB="$ALVO-gcc-ranlib-posix" RC="$ALVO-windres" &&
  make -j"$NUCLEOS" build_libs && make install_dev ) >"$TRABALHO/openssl.log" 2>&1 ||
  { tail -40 "$TRABALHO/openssl.log"; exit 1; }

# curl com os dois TLS (MultiSSL): o Schannel, padrão (repositório de certificados do Windows, .pfx), e o OpenSSL
# estático acima, para a chave que fica no token (CURLOPT_SSL_CTX_FUNCTION só existe com o OpenSSL). O processo
# escolhe um antes de iniciar a curl (rede/curl.cpp).
construir curl "$TRABALHO/curl" "${ZLIB[@]}" -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$PREFIXO" \
  -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON -DBUILD_CURL_EXE=OFF \
  -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF \
  -DCURL_ZSTD=OFF -DENABLE_MANUAL=OFF -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none

construir googletest /usr/src/googletest -Dgtest_disable_pthreads=OFF
# libqrencode (matriz do QR Code do DANFSe): só a biblioteca, sem o programa qrencode (que pediria a libpng).
construir qrencode "$TRABALHO/qrencode" -DWITH_TOOLS=NO -DWITH_TESTS=NO

# SQLite: o arquivo único (amalgamação) é gerado na máquina (precisa de tclsh) e compilado para o Windows.
log "compilando sqlite3"
( mkdir -p "$TRABALHO/sqlite3/gerar" && cd "$TRABALHO/sqlite3/gerar" &&
  ../configure --disable-tcl && make -j"$NUCLEOS" sqlite3.c sqlite3.h &&
  "$ALVO-gcc-posix" -O2 -c sqlite3.c -o sqlite3.o -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION &&
  rm -f libsqlite3.a && "$ALVO-gcc-ar-posix" rcs libsqlite3.a sqlite3.o &&
  install -D -m644 libsqlite3.a "$PREFIXO/lib/libsqlite3.a" &&
  install -D -m644 sqlite3.h "$PREFIXO/include/sqlite3.h" ) >"$TRABALHO/sqlite3.log" 2>&1 ||
  { tail -40 "$TRABALHO/sqlite3.log"; exit 1; }

# SoftHSM2, só para os testes sob o Wine: um token PKCS#11 em DLL (como a do fabricante), com o OpenSSL estático do
# prefixo dentro dela. O CMake da fonte não conhece o MinGW: os substitutos de syslog/setenv da pasta win32 entram na
# biblioteca comum e a libcrypto estática leva as bibliotecas de rede e de certificados do Windows.
log "compilando softhsm2 (testes)"
( cd "$TRABALHO/softhsm2" &&
  sed -i 's/set(CRYPTO_LIBS ${OPENSSL_LIBRARIES})/set(CRYPTO_LIBS ${OPENSSL_LIBRARIES} ws2_32 crypt32 user32 advapi32)/' \
    modules/CompilerOptions.cmake &&
  sed -i 's|^            SimpleConfigLoader.cpp|&\n            ${PROJECT_SOURCE_DIR}/../win32/syslog.cpp\n            ${PROJECT_SOURCE_DIR}/../win32/setenv.cpp|' \
    src/lib/common/CMakeLists.txt &&
  WINEPREFIX="$TRABALHO/wine" WINEDEBUG=-all cmake -S . -B "$TRABALHO/build-softhsm2" "${COMUM[@]}" \
    -DCMAKE_C_FLAGS="-I$TRABALHO/softhsm2/src/lib/win32" -DCMAKE_CXX_FLAGS="-I$TRABALHO/softhsm2/src/lib/win32" \
    -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 -DCMAKE_EXE_LINKER_FLAGS=-static \
    -DCMAKE_SHARED_LINKER_FLAGS=-static -DENABLE_GOST=OFF -DENABLE_P11_KIT=OFF -DENABLE_STRICT=OFF \
    -DENABLE_STATIC=OFF -DDISABLE_NON_PAGED_MEMORY=ON -DWITH_CRYPTO_BACKEND=openssl -DOPENSSL_ROOT_DIR="$PREFIXO" \
    -DOPENSSL_USE_STATIC_LIBS=ON &&
  cmake --build "$TRABALHO/build-softhsm2" -j"$NUCLEOS" --target softhsm2 &&
  install -D -m755 "$TRABALHO/build-softhsm2/src/lib/libsofthsm2.dll" "$PREFIXO/teste/softhsm2/libsofthsm2.dll"
) >"$TRABALHO/softhsm2.log" 2>&1 || { tail -40 "$TRABALHO/softhsm2.log"; exit 1; }

# cpp-httplib: o cabeçalho único da fonte, com um config do CMake que liga as bibliotecas de rede do Windows e,
# como o .pc do Debian, o suporte a TLS (OpenSSL estático do prefixo) em todo lugar que o inclui.
install -D -m644 "$TRABALHO/cpp-httplib/httplib.h" "$PREFIXO/include/httplib.h"
mkdir -p "$PREFIXO/lib/cmake/httplib"
cat >"$PREFIXO/lib/cmake/httplib/httplibConfig.cmake" <<'FIM'
if(NOT TARGET httplib::httplib)
  add_library(httplib::httplib INTERFACE IMPORTED)
  get_filename_component(_raiz "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  set_target_properties(httplib::httplib PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_raiz}/include"
    INTERFACE_COMPILE_DEFINITIONS CPPHTTPLIB_OPENSSL_SUPPORT
    INTERFACE_LINK_LIBRARIES "${_raiz}/lib/libssl.a;${_raiz}/lib/libcrypto.a;ws2_32;crypt32")
endif()
FIM
# pkcs11.h do p11-kit (licença livre, escrito a partir do padrão; no Windows com o alinhamento de 1 byte que as DLLs
# dos fabricantes usam): o programa fala PKCS#11 direto com a DLL do token.
install -D -m644 /usr/include/p11-kit-1/p11-kit/pkcs11.h "$PREFIXO/include/p11-kit/pkcs11.h"
# nlohmann-json: só cabeçalhos; o config do Debian é relocável.
mkdir -p "$PREFIXO/include" "$PREFIXO/share/cmake"
cp -r /usr/include/nlohmann "$PREFIXO/include/"
cp -r /usr/share/cmake/nlohmann_json "$PREFIXO/share/cmake/"

}
