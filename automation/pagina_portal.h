// O portal como a automação o vê: endereços, seletores, scripts de página e a tabela das duas espécies de nota.
#pragma once

#include <chrono>
#include <string>

#include "workfolder/tipo_nota.h"

namespace quorvex::portal {

inline constexpr int NOTAS_POR_PAGINA = 15;
inline constexpr auto AVISO_LOGIN_A_CADA = std::chrono::seconds(30);
inline constexpr const char* CAMINHO_LOGIN = "/EmissorNacional/Login?ReturnUrl=%2fEmissorNacional";
inline constexpr const char* XPATH_BOTAO_FILTRAR = "//button[@type='submit' and contains(@class, 'btn-primary')]";
inline constexpr const char* XPATH_LINK_DOWNLOAD =
    "//div[contains(@class, 'popover') and contains(@style, 'display: block')]"
    "//a[starts-with(@href, '/EmissorNacional/Notas/Download/NFSe/')]"
    "//img[@src='/EmissorNacional/img/op-xml.svg']/parent::a";
inline constexpr const char* CSS_ICONE_LINHA = "a.icone-trigger";
inline constexpr const char* CSS_TOTAL_REGISTROS = "div.col-md-12.descricao";

// Scripts de página.
extern const char* const SCRIPT_AVISO_DE_SAIDA;     // arguments[0]: o texto do aviso
extern const char* const SCRIPT_VALORES_DA_LINHA;   // arguments[0]: o ícone; {situacao, competencia} ou {erro}
extern const char* const SCRIPT_CLICAR_E_LER_HREF;  // arguments[0]: o link de download
extern const char* const SCRIPT_ROLAR_ATE_O_FIM;
extern const char* const SCRIPT_CENTRALIZAR;    // arguments[0]: o elemento
extern const char* const SCRIPT_CLICAR;         // arguments[0]: o elemento
extern const char* const SCRIPT_DEFINIR_VALOR;  // arguments[0]: o campo, arguments[1]: o valor

// Onde uma linha da execução aparece: no log (saída padrão e painel) ou só na saída padrão.
enum class Saida { registro, console };

struct Linha {
    const char* texto;
    Saida saida;
};

// As duas espécies de nota diferem só nesta tabela.
struct VarianteNota {
    TipoNota tipo;
    const char* href_menu;
    const char* rotulo_menu;
    Linha titulo_pagina;  // seguida do título
    Linha cabecalho_filtro;
    Saida saida_data_fim;   // onde vai a linha "Data fim definida: ..."
    Saida etapas_filtro;    // "Clicando no botão 'Filtrar'...", "Filtro aplicado...", "Página filtrada..."
    bool proxima_numerada;  // o link "Próxima" precisa conter "pg={n}"
};

const VarianteNota& variante_de(TipoNota tipo);

std::string css_link_do_menu(const VarianteNota& variante);
std::string xpath_proxima(const VarianteNota& variante, int pagina_seguinte);

// Caminho de um endereço absoluto, sem esquema, host, consulta e fragmento ("http://h:1/a/b?x" -> "/a/b").
std::string caminho_do_endereco(const std::string& url);

}  // namespace quorvex::portal
