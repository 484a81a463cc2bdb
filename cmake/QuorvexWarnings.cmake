# Avisos ligados em todos os alvos do projeto, com as opções de cada compilador.
option(QUORVEX_WERROR "Avisos do compilador viram erros (a CI liga)" OFF)

function(quorvex_warnings target)
  if(MSVC)
    # /utf-8: fontes e literais em UTF-8 (os textos em português); /permissive-: C++ conforme o padrão.
    target_compile_options(${target} PRIVATE /W4 /utf-8 /permissive- /Zc:__cplusplus)
    if(QUORVEX_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(QUORVEX_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
