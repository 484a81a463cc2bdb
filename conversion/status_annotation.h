// Anotação do XML baixado: a situação e a competência lidas na linha do portal viram os dois primeiros filhos da raiz.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "conversion/eventos_da_nota.h"
#include "workfolder/registro.h"

namespace quorvex {

// Insere <Situacao> e <Competencia> (sem namespace) no início da raiz e regrava o arquivo em UTF-8, com o mesmo modo.
// Os textos precisam ser UTF-8 bem formado (sem NUL); controles C0 e U+FFFE/U+FFFF, que o XML 1.0 não aceita, são
// retirados. O arquivo é lido pela mesma entrada e com os mesmos limites do leitor da planilha, e o resultado é
// relido antes de substituir o original.
// Devolve false, com uma linha em registro.console, quando não conseguiu; nesse caso o arquivo fica byte a byte
// como estava.
bool adicionar_situacao_xml(const std::filesystem::path& caminho_xml, const std::string& situacao,
                            const std::string& competencia, Registro& registro);

// O mesmo, para quem decide o que dizer: lança (std::exception com o motivo) em vez de registrar. Pode rodar em
// várias threads ao mesmo tempo, cada uma com seu arquivo.
// Os fatos dos eventos da nota, quando há, vão logo depois de <Competencia> (<Manifestacao>, <AnaliseFiscal>,
// <Bloqueio>).
void anotar_xml(const std::filesystem::path& caminho_xml, const std::string& situacao, const std::string& competencia,
                const EventosDaNota& eventos = {});

// A mesma anotação de um XML em memória (o documento que já veio do acervo): devolve o XML anotado, em UTF-8, ou
// lança com o motivo. Pode rodar em várias threads.
std::string xml_anotado(std::string_view xml, const std::string& situacao, const std::string& competencia,
                        const EventosDaNota& eventos = {});

// A mesma anotação sempre pela árvore do libxml2 (leitura, nós inseridos, gravação e releitura): a referência com que
// os testes comparam a anotação direta, que xml_anotado usa no documento comum.
std::string xml_anotado_pela_arvore(std::string_view xml, const std::string& situacao, const std::string& competencia,
                                    const EventosDaNota& eventos = {});

}  // namespace quorvex
