include(GoogleTest)
# quorvex_add_test(NOME SOURCES a.cpp b.cpp LIBS x y [LABELS l] [TIMEOUT s] [ENVIRONMENT VAR=valor ...])
# Registra um executável GoogleTest no CTest, um teste do CTest por caso. Com ENVIRONMENT (por exemplo
# LANG=pt_BR.UTF-8), o executável inteiro vira um só teste do CTest com esse ambiente: a descoberta do GoogleTest não
# passa listas de variáveis adiante.
function(quorvex_add_test name)
  cmake_parse_arguments(QT "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${QT_SOURCES})
  quorvex_warnings(${name})
  target_link_libraries(${name} PRIVATE quorvex_raiz ${QT_LIBS} GTest::gtest GTest::gtest_main)
  if(NOT QT_TIMEOUT)
    set(QT_TIMEOUT 120)
  endif()
  if(NOT QT_LABELS)
    set(QT_LABELS unit)
  endif()
  if(QT_ENVIRONMENT)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${QT_TIMEOUT} LABELS "${QT_LABELS}"
                         ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${QT_ENVIRONMENT}")
    return()
  endif()
  # Compilação cruzada: a lista de casos sai na hora do ctest (pelo Wine), não na compilação.
  if(CMAKE_CROSSCOMPILING)
    set(QT_MODO_DESCOBERTA PRE_TEST)
  else()
    set(QT_MODO_DESCOBERTA POST_BUILD)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE ${QT_MODO_DESCOBERTA}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${QT_TIMEOUT} LABELS "${QT_LABELS}"
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
