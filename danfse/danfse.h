// DANFSe v2.0: o PDF de uma NFS-e do leiaute nacional, desenhado a partir do XML e da situação da nota.
// A situação não está no XML autorizado: vem da anotação (Situacao) ou dos eventos do acervo.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/conversao_em_memoria.h"
#include "conversion/leitor_nfse.h"
#include "conversion/nota_nfse.h"
#include "workfolder/erros.h"
#include "workfolder/registro.h"

namespace quorvex::danfse {

// Falha do módulo (XML que não é NFS-e, PDF que não pôde ser desenhado ou gravado); what() em português.
class ErroDanfse : public ErroQuorvex {
  public:
    using ErroQuorvex::ErroQuorvex;
};

// A QGuiApplication sem tela do processo (plataforma "offscreen" fora do Windows), criada uma vez quando ele ainda
// não tem aplicação Qt: a linha de comando precisa dela para o DANFSe e para o cofre de senhas. Chamar na thread
// principal; a aplicação vive até o fim do processo.
void garantir_aplicacao_sem_tela();

// A nota de uma leitura já feita; lança ErroDanfse quando não houve nota ou o documento não é uma NFS-e do leiaute
// nacional (raiz NFSe com infNFSe, no namespace da NFS-e).
const NotaNfse& nota_para_danfse(const LeituraNfse& leitura);

// A nota lida dos bytes de um XML (ou de um arquivo), pelo mesmo leitor da planilha. Lança ErroDanfse quando o
// documento não é XML bem formado ou não é uma NFS-e do leiaute nacional.
NotaNfse ler_dados_danfse(std::string_view conteudo_xml);
NotaNfse ler_dados_danfse(const std::filesystem::path& arquivo_xml);

// Desenha o DANFSe e grava o PDF por troca (temporário ao lado + renomeação): o destino nunca fica pela metade.
// "situacao" é o texto da anotação ou dos eventos (ex.: "Gerada", "Cancelada", "Substituída"); as duas últimas
// levam a marca d'água. A página mostra a situação do cStat da nota (NFS-e Gerada, NFS-e MEI...) ou a do
// cancelamento/substituição; situação vazia sai como "Situação não conferida". Funciona sem tela: cria, uma vez, uma
// aplicação Qt "offscreen" quando nenhuma existe. Lança ErroDanfse.
void gerar_danfse(const NotaNfse& dados, std::string_view situacao, const std::filesystem::path& caminho_pdf);
void gerar_danfse(std::string_view conteudo_xml, std::string_view situacao, const std::filesystem::path& caminho_pdf);

// O PDF em memória (mesmo desenho de gerar_danfse).
std::string desenhar_danfse(const NotaNfse& dados, std::string_view situacao);

// Nome do PDF de uma nota: "{chave}.pdf" quando a chave tem 50 dígitos; senão, o nome do XML com ".pdf".
std::filesystem::path nome_do_pdf(const NotaNfse& dados, const std::filesystem::path& arquivo_xml);

// Um XML anotado do disco: situação da anotação (vazia quando falta) e PDF em pasta_saida/nome_do_pdf.
// Devolve o caminho gravado. Lança ErroDanfse.
std::filesystem::path gerar_danfse_de_arquivo(const std::filesystem::path& arquivo_xml,
                                              const std::filesystem::path& pasta_saida);

struct ResultadoPastaDanfse {
    int gerados = 0;       // PDFs gravados: arquivos da mesma chave contam um só
    int sem_situacao = 0;  // arquivos desenhados sem anotação ("Situação não conferida")
    int ignorados = 0;     // arquivos que não são NFS-e
    int falhas = 0;        // NFS-e cujo PDF não pôde ser gravado
};

// Documentos já em memória (a fonte API, do acervo), cada um com a sua situação e a sua leitura (leituras[i] é a de
// documentos[i], feita uma vez para a planilha e o DANFSe): as mesmas linhas e o mesmo nome de PDF que a geração por
// pasta. Não apaga nada.
ResultadoPastaDanfse gerar_danfse_de_documentos(const std::vector<DocumentoNfse>& documentos,
                                                const std::vector<LeituraNfse>& leituras,
                                                const std::filesystem::path& pasta_saida, Registro& registro);

// Desenha cada "*.xml" da pasta (só arquivos comuns, em ordem de nome) em pasta_saida (criada se faltar).
// Relata uma linha por arquivo ignorado ou com falha e uma linha final com a contagem. Não apaga nada. Cada arquivo
// é lido uma vez; com "leituras", essas leituras ficam lá (pelo nome do arquivo) para a planilha que vem depois.
ResultadoPastaDanfse gerar_danfse_da_pasta(const std::filesystem::path& pasta_xml,
                                           const std::filesystem::path& pasta_saida, Registro& registro,
                                           LeiturasDaPasta* leituras = nullptr);

}  // namespace quorvex::danfse
