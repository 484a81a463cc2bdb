// Registro dos testes: guarda o que a execução relata, para conferir depois.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "workfolder/registro.h"

namespace quorvex::teste {

class RegistroTeste : public Registro {
  public:
    std::vector<std::string> linhas;
    std::vector<std::string> linhas_console;
    // Tudo o que foi relatado (linhas e linhas só de console), na ordem, uma por linha, como um terminal mostraria.
    std::string texto;
    // Observadores opcionais, chamados na thread que relata.
    std::function<void(const std::string&)> ao_escrever;
    std::function<void(const Progresso&)> ao_progredir;

    void linha(const std::string& l) override;
    void console(const std::string& l) override;
    void progresso(const Progresso& p) override;

    // A linha exata foi relatada.
    bool tem(const std::string& l) const;
    // Linhas que contêm todos os trechos.
    int com(std::initializer_list<const char*> trechos) const;
};

}  // namespace quorvex::teste
