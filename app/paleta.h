// As cores da janela num lugar só: o tema escuro, as seções, os botões e o calendário.
#pragma once

namespace quorvex::cor {

// Tema (QPalette).
inline constexpr const char* fundo_janela = "#242424";
inline constexpr const char* fundo_campo = "#1D1E1E";  // também o fundo do terminal e da barra de progresso
inline constexpr const char* fundo_secao = "#2B2B2B";
inline constexpr const char* fundo_botao = "#343638";
inline constexpr const char* texto = "#DCE4EE";
inline constexpr const char* destaque = "#1F6AA5";
inline constexpr const char* relevo_claro = "#4A4D50";
inline constexpr const char* relevo_medio = "#3A3D40";
inline constexpr const char* relevo_escuro = "#1A1A1A";
inline constexpr const char* link = "#3B8ED0";
inline constexpr const char* link_visitado = "#36719F";
inline constexpr const char* borda_campo = "#565B5E";
inline constexpr const char* branco = "#FFFFFF";
inline constexpr const char* preto = "#000000";

// Cinzas nomeados do tema original (X11).
inline constexpr const char* cinza = "#BEBEBE";
inline constexpr const char* cinza30 = "#4D4D4D";
inline constexpr const char* cinza50 = "#7F7F7F";  // também o texto desabilitado
inline constexpr const char* cinza60 = "#999999";
inline constexpr const char* texto_botao_desabilitado = "#A0A0A0";

// Botões: cor e cor sob o mouse.
inline constexpr const char* azul = "#1F538D";
inline constexpr const char* azul_escuro = "#153E6B";
inline constexpr const char* verde = "#2D9334";
inline constexpr const char* verde_escuro = "#236B27";
inline constexpr const char* ouro = "#B8860B";
inline constexpr const char* ouro_escuro = "#9A7209";
inline constexpr const char* vermelho = "#8B2E2E";
inline constexpr const char* vermelho_escuro = "#6E2323";
inline constexpr const char* roxo = "#6A3D9A";  // pasta do DANFSe
inline constexpr const char* roxo_escuro = "#54307A";
inline constexpr const char* ardosia = "#3E5C76";  // conversão de uma pasta
inline constexpr const char* ardosia_escura = "#2F475C";

// Texto de resultado (certificado carregado ou recusado).
inline constexpr const char* texto_erro = "#FF6B6B";
inline constexpr const char* texto_sucesso = "#7CD67C";

// Calendário.
inline constexpr const char* fundo_fim_de_semana = "#FFE6E6";
inline constexpr const char* texto_fim_de_semana = "#8B0000";
inline constexpr const char* texto_outro_mes = "#CCCCCC";

}  // namespace quorvex::cor
