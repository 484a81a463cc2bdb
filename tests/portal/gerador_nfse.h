// Gerador de NFS-e de teste no leiaute nacional (sem HTTP): usado pelo portal simulado, pelos benchmarks e pelo demo.
#pragma once

#include <string>
#include <vector>

namespace quorvex::teste {

inline constexpr const char* NAMESPACE_NFSE = "http://www.sped.fazenda.gov.br/nfse";
inline constexpr const char* NAMESPACE_ASSINATURA = "http://www.w3.org/2000/09/xmldsig#";

// A empresa usuária do programa: emitente nas "emitidas", tomadora nas "recebidas".
inline constexpr const char* CNPJ_NOSSA_EMPRESA = "11222333000181";
inline constexpr const char* NOME_NOSSA_EMPRESA = "Tecnologia Ipê Amarelo Ltda";

struct NotaGerada {
    std::string chave;         // 50 dígitos
    std::string numero;        // nNFSe, p.ex. "1234"
    std::string situacao;      // "NFS-e Gerada" | "NFS-e Cancelada" | "NFS-e Substituída"
    std::string competencia;   // "MM/AAAA", o mesmo mês de dCompet
    std::string data_emissao;  // dhEmi, p.ex. "2025-01-31T23:30:00-03:00"
    std::string xml;           // o XML inteiro da NFS-e, com assinatura
    // Extras para a listagem do portal (não fazem parte do XML além do que já está nele).
    std::string nome_contraparte;  // xNome do tomador (emitidas) ou do emitente (recebidas)
    std::string valor_servico;     // vServ, "1234.56"
};

// Determinístico a partir da semente (mesmas notas em qualquer plataforma). tipo_nota "emitidas" (nossa empresa é o
// emit) ou "recebidas" (nossa empresa é o toma). Datas de emissão entre jan e mar de 2025; a lista volta em ordem
// crescente de dhEmi. Qualquer outro tipo_nota gera std::invalid_argument.
std::vector<NotaGerada> gerar_notas(int quantidade, const std::string& tipo_nota, unsigned semente = 42);

// A mesma NFS-e na forma do pacote de esquemas de 24/11/2026 (tiposComplexos_v1.01.xsd da Produção Restrita):
// vDedRed/vDR vira vAjusteBC/vAjusteBCISSQN (pDR vira pAjusteBCISSQN), vCalcDR vira vCalcAjusteBCISSQN, vCalcReeRepRes
// vira vCalcAjusteBCIBSCBS, finNFSe e indDest vão para a DPS (antes de cLocEmi e depois de toma), versao 1.01. Feita
// para as notas de gerar_notas (sem xOutInf e sem IBSCBS na DPS).
std::string na_forma_2026_11_24(std::string xml);

// Dígitos verificadores (módulo 11) de um CNPJ só com dígitos.
bool cnpj_valido(const std::string& cnpj);

}  // namespace quorvex::teste
