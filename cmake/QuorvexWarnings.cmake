# Avisos ligados em todos os alvos do projeto, com as opções de cada compilador.
function(quorvex_warnings target)
  if(MSVC)
    # /utf-8: fontes e literais em UTF-8 (os textos em português); /permissive-: C++ conforme o padrão.
    target_compile_options(${target} PRIVATE /W4 /utf-8 /permissive- /Zc:__cplusplus)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  endif()
endfunction()
