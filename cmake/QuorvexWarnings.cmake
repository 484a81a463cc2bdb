# Avisos ligados em todos os alvos do projeto.
function(quorvex_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
endfunction()
