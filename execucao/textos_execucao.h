// As linhas que o núcleo da execução mostra, num lugar só. Os textos são os do programa, exatamente.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "workfolder/periodo.h"

namespace quorvex::texto {

std::string periodo_configurado(const Periodo& periodo);
std::string limpando_pasta();
std::string pasta_limpa(int removidos);
std::string pasta_de_download(const std::filesystem::path& pasta);

std::vector<std::string> cabecalho_conversao();
// Um erro antes da coleta que o núcleo trata (o acervo danificado).
std::string erro_antes_da_coleta(const std::string& erro);
std::string navegador_fechado_no_meio();
std::string cancelada(int arquivos, const std::filesystem::path& pasta_xml);

std::string nenhuma_nota_no_periodo(const Periodo& periodo);
std::string nenhum_arquivo();
std::string modo_apenas_xml();

std::string iniciando_conversao();
std::vector<std::string> planilha_gerada(const std::filesystem::path& planilha);
std::string conversao_concluida();
std::string conversao_sem_planilha();
std::string erro_na_conversao(const std::string& erro);

std::string gerando_danfse();
std::string erro_no_danfse(const std::string& erro);

// "{prefixo}⚠️  Não foi possível anotar {arquivo}: {motivo}"
std::string anotacao_falhou(const std::string& prefixo, const std::filesystem::path& arquivo,
                            const std::string& motivo);

}  // namespace quorvex::texto
