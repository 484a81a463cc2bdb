// A fonte portal: login manual no navegador, filtro do período, contagem do portal e a coleta página a página.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "automation/nfse_automation.h"
#include "automation/pagina_portal.h"
#include "automation/webdriver/webdriver.h"
#include "execucao/fonte.h"

namespace quorvex {

class FontePortal : public Fonte {
  public:
    FontePortal(const OpcoesExecucao& opcoes, TipoNota tipo_nota);
    ~FontePortal() override;

    DescricaoFonte descricao() const override;
    std::string linha_de_erro(const std::string& erro) const override;
    std::string arquivos_sem_conversao(int arquivos) const override;
    void iniciar(Coleta& coleta) override;
    void coletar(Coleta& coleta) override;
    void fechar(Coleta& coleta, bool navegador_perdido) override;

  private:
    void log(const std::string& m) const { coleta_->registro.linha(m); }
    void console(const std::string& m) const { coleta_->registro.console(m); }
    void informar(portal::Saida saida, const std::string& m) const {
        saida == portal::Saida::registro ? log(m) : console(m);
    }
    void verificar_cancelamento() const { coleta_->verificar_cancelamento(); }
    bool esperar(int segundos) const;  // true quando foi cancelada
    void pausar(int segundos) const;   // o cancelamento encerra a execução aqui
    void avisar(Fase fase);

    // Login e filtro (fonte_portal.cpp)
    void executar_coleta();
    void abrir_portal_e_esperar_login();
    bool menu_presente();
    void aplicar_filtro(webdriver::Espera& espera);
    void definir_data(webdriver::Espera& espera, const char* id, const std::string& valor);
    void capturar_total_registros(webdriver::Espera& espera);

    // Páginas e linhas (coleta_portal.cpp)
    void coletar_paginas(webdriver::Espera& espera);
    bool ir_para_proxima_pagina();
    std::optional<webdriver::Elemento> procurar_proxima(int n);
    bool processar_linha(webdriver::Espera& espera, int& notas_processadas);
    void baixar_linha(webdriver::Espera& espera, const webdriver::Elemento& icone, const std::string& prefixo,
                      int& notas_processadas);
    void ler_situacao_e_competencia(const webdriver::Elemento& icone, const std::string& prefixo, std::string& situacao,
                                    std::string& competencia);
    void falha_da_linha(int& notas_processadas, const std::string& linha = {});
    bool lista_presente();
    void voltar_para_a_lista(webdriver::Espera& espera, const std::string& prefixo);
    std::string url_da_lista() const;
    void enviar_escape_ao_corpo();
    void fechar_popover_sem_falhar();

    const OpcoesExecucao& opcoes_;
    const portal::VarianteNota& variante_;
    std::string url_base_;
    Coleta* coleta_ = nullptr;
    std::unique_ptr<webdriver::Sessao> sessao_;
};

}  // namespace quorvex
