include(GoogleTest)
# quorvex_add_test(NOME SOURCES a.cpp b.cpp LIBS x y [LABELS l] [TIMEOUT s])
# Registra um executável GoogleTest no CTest, um teste do CTest por caso.
function(quorvex_add_test name)
  cmake_parse_arguments(QT "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${QT_SOURCES})
  quorvex_warnings(${name})
  target_link_libraries(${name} PRIVATE ${QT_LIBS} GTest::gtest GTest::gtest_main)
  if(NOT QT_TIMEOUT)
    set(QT_TIMEOUT 120)
  endif()
  if(NOT QT_LABELS)
    set(QT_LABELS unit)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${QT_TIMEOUT} LABELS "${QT_LABELS}"
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
