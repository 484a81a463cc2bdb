// Onde o programa guarda seus arquivos: a pasta do executável (pasta base) e a sub-pasta "xml" (pasta de trabalho).
#pragma once

#include <filesystem>
#include <string>

#include "workfolder/registro.h"

namespace quorvex {

// Pasta que contém o executável em execução; não depende do diretório corrente.
std::filesystem::path get_base_dir();

// Pasta de trabalho "xml" dentro da pasta base. Não toca o disco.
std::filesystem::path get_xml_folder_path();
std::filesystem::path get_xml_folder_path(const std::filesystem::path& pasta_base);

// Cria a pasta de trabalho (e as pastas-pai) quando nada com esse nome existe e devolve o caminho.
// Falha ao criar chega ao chamador como std::filesystem::filesystem_error.
std::filesystem::path ensure_xml_folder_exists();
std::filesystem::path ensure_xml_folder_exists(const std::filesystem::path& pasta_base);

// Apaga as entradas "*.xml" (sem diferenciar maiúsculas) da pasta de trabalho e devolve quantas apagou.
// Nunca falha para o chamador: os problemas vão só para a saída padrão (ou para o console do registro).
int clean_xml_folder();
int clean_xml_folder(const std::filesystem::path& pasta_base);
// O mesmo, com os problemas como linhas de console do registro da execução.
int clean_xml_folder(const std::filesystem::path& pasta_base, Registro& registro);

// Caminho como texto UTF-8, para mensagens e para quem só aceita texto (u8string é char8_t no C++20).
std::string texto_utf8(const std::filesystem::path& caminho);

// true quando o nome termina em ".xml", sem diferenciar maiúsculas (critério comum de listagem e limpeza).
bool tem_extensao_xml(const std::filesystem::path& nome);

}  // namespace quorvex
