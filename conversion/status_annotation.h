// Anotação do XML baixado: a situação e a competência lidas na linha do portal viram os dois primeiros filhos da raiz.
#pragma once

#include <filesystem>
#include <string>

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
// várias threads ao mesmo tempo, cada uma com seu arquivo. Os fatos dos eventos que não estiverem vazios vão logo
// depois de <Competencia>, como <Manifestacao>, <AnaliseFiscal> e <Bloqueio> (também sem namespace): quem lê só a
// situação e a competência continua lendo o arquivo como antes.
void anotar_xml(const std::filesystem::path& caminho_xml, const std::string& situacao, const std::string& competencia,
                const EventosDaNota& eventos = {});

}  // namespace quorvex
