# Receita do Qt estático (incluída por construir_qt). O hash deste arquivo, com a versão do qt6-base do Debian,
# é a chave do cache: mudar uma opção aqui recompila o Qt; mudar os scripts em volta, não.

# Toolchain próprio do Qt: mexer no toolchain do projeto não recompila o Qt.
escrever_toolchain_qt() {
  cat >"$1" <<FIM
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $ALVO-gcc-posix)
set(CMAKE_CXX_COMPILER $ALVO-g++-posix)
set(CMAKE_RC_COMPILER $ALVO-windres)
set(CMAKE_AR $ALVO-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB $ALVO-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/$ALVO)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
FIM
}

# Só o que a janela usa; zlib, pcre2, harfbuzz, libpng, double-conversion e FreeType embutidos. O FreeType é o motor
# de fontes do DANFSe (plataforma "windows:fontengine=freetype"): o mesmo do Linux, com a mesma página.
# O tarball do Debian não traz src/3rdparty/wintab: sem eventos de mesa digitalizadora.
# Sem Direct2D, o Qt 6.4 não liga o banco de fontes DirectWrite 3: desligado também.
OPCOES_QT=(
  -DCMAKE_BUILD_TYPE=Release
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DBUILD_SHARED_LIBS=OFF -DQT_QMAKE_TARGET_MKSPEC=win32-g++
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF
  -DFEATURE_testlib=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_xml=OFF -DFEATURE_zstd=OFF -DFEATURE_icu=OFF -DFEATURE_openssl=OFF -DFEATURE_jpeg=OFF
  -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_fontconfig=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
  -DFEATURE_tabletevent=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_png=OFF -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_jpeg=OFF
)

# O Qt 6.4 compila o trecho "dynamicgl" do plugin do Windows mesmo sem OpenGL: o teste passa a exigir os dois.
# O motor de fontes GDI identifica a face no PDF por otmpFullName, que o Wine (e talvez o Windows) preenche com o
# identificador único da fonte (nome 3 da tabela name): a Liberation Sans repete o mesmo na regular e na negrita, e o
# PDF juntava as duas numa só (todo texto em negrito). Com o estilo e o peso, cada face tem a sua identidade.
corrigir_fontes_qt() {
  sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
    "$1/src/plugins/platforms/windows/qwindowswindow.cpp"
  local motor="$1/src/gui/text/windows/qwindowsfontengine.cpp"
  sed -i "s|_faceId.filename = QFile::encodeName(stringFromOutLineTextMetric(otm, otm->otmpFullName));|\
_faceId.filename = QFile::encodeName(stringFromOutLineTextMetric(otm, otm->otmpFullName) + u'/' \
+ stringFromOutLineTextMetric(otm, otm->otmpStyleName) + u'/' + QString::number(otm->otmTextMetrics.tmWeight));|" \
    "$motor"
  grep -q "otmpStyleName) + u'/' + QString::number" "$motor" ||
    { echo "receita_qt: a identidade das faces no motor GDI não foi corrigida em $motor" >&2; return 1; }
}
