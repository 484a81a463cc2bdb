// Os arquivos XML de uma pasta: a listagem, a leitura (em paralelo) e a remoção.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conversion/leitor_nfse.h"

namespace quorvex {

// Uma entrada da listagem; o tipo vem da própria leitura da pasta (sem stat por arquivo). A pasta é uma só para
// todas as entradas; de cada uma fica só o nome (uma listagem de 100 mil arquivos cabe em poucos MB).
struct EntradaXml {
    std::shared_ptr<const std::filesystem::path> pasta;
    std::filesystem::path::string_type nome;
    bool eh_pasta = false;
    std::filesystem::path caminho() const { return *pasta / nome; }
};

// As entradas cujo nome termina em ".xml" (sem diferenciar maiúsculas), na ordem da pasta. Pasta ausente ou
// ilegível dá lista vazia.
std::vector<EntradaXml> listar_xml(const std::filesystem::path& pasta);

// Lê cada entrada, na ordem da lista; usa os núcleos da máquina quando há muitos arquivos.
std::vector<LeituraNfse> ler_entradas(const std::vector<EntradaXml>& entradas);

// O mesmo, entregando cada leitura a receber(índice, leitura) assim que ela fica pronta, de qualquer uma das
// threads (cada índice uma vez): quem chama guarda só o que precisa de cada nota. Uma exceção de receber para a
// leitura e é relançada.
// Com ja_lidas, a entrada cujo nome está lá não é lida de novo: a leitura sai de lá.
void ler_entradas(const std::vector<EntradaXml>& entradas,
                  const std::function<void(std::size_t, LeituraNfse&&)>& receber, LeiturasDaPasta* ja_lidas = nullptr);

// Apaga uma entrada listada como arquivo; uma pasta com nome ".xml" não é apagada.
bool remover_arquivo(const EntradaXml& entrada, std::string& erro);

// Apaga as entradas que não estão marcadas em manter, várias ao mesmo tempo (a remoção espera pelo disco, não pela
// CPU). Devolve, por entrada, o erro da remoção (vazio: apagada ou mantida).
std::vector<std::string> remover_arquivos(const std::vector<EntradaXml>& entradas, const std::vector<bool>& manter);

}  // namespace quorvex
