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
  # Alvo importado com a zlib como dependência: assim o ligador recebe a zlib depois da libxlsxwriter, mesmo
  # quando outra biblioteca (curl) já pôs a zlib antes na linha.
  add_library(quorvex_xlsxwriter_biblioteca UNKNOWN IMPORTED)
  set_target_properties(quorvex_xlsxwriter_biblioteca PROPERTIES
    IMPORTED_LOCATION ${XLSXWRITER_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${XLSXWRITER_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
  target_link_libraries(quorvex_xlsxwriter INTERFACE quorvex_xlsxwriter_biblioteca)
endif()
