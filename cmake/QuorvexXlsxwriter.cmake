# libxlsxwriter como o alvo quorvex_xlsxwriter: pelo pkg-config quando há um (Debian), senão pela biblioteca e
# pelo cabeçalho instalados (MinGW estático, vcpkg sem pkg-config), com a zlib de que ele depende.
add_library(quorvex_xlsxwriter INTERFACE)
if(PKG_CONFIG_FOUND AND NOT WIN32)
  pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
  target_link_libraries(quorvex_xlsxwriter INTERFACE PkgConfig::XLSXWRITER)
else()
  find_path(XLSXWRITER_INCLUDE_DIR xlsxwriter.h REQUIRED)
  find_library(XLSXWRITER_LIBRARY NAMES xlsxwriter libxlsxwriter REQUIRED)
  find_package(ZLIB REQUIRED)
  target_include_directories(quorvex_xlsxwriter INTERFACE ${XLSXWRITER_INCLUDE_DIR})
  target_link_libraries(quorvex_xlsxwriter INTERFACE ${XLSXWRITER_LIBRARY} ZLIB::ZLIB)
endif()
