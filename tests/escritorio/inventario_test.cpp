// Inventário de empresas, textos de validade, nomes de pasta e o arquivo de senhas da execução.
#include "escritorio/inventario.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
// windows.h antes: aclapi.h usa os tipos dele.
#include <aclapi.h>
#endif

#include "escritorio/cofre_senhas.h"
#include "escritorio/lote.h"
#include "tests/api/certificados_teste.h"
#include "tests/support/temp_dir.h"
#include "workfolder/cnpj.h"

namespace quorvex::escritorio {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// The default hour is noon, so two dates built without an hour differ by whole days. Noon UTC also
// falls on the same calendar day in Brazilian time.
sys_seconds dia(int a, int m, int d, int h = 12) {
    return sys_days(year(a) / m / d) + hours(h);
}

TEST(Validade, TextosPelaDistanciaAoVencimento) {
    const sys_seconds agora = dia(2026, 12, 17);
    // The rows count full 24-hour periods from noon on 17/12, not calendar dates. 18/12 at 11h is
    // 23 hours away and reads as today; at 13h it is 25 hours away and reads as one day. 16/01 is
    // exactly 30 days ahead and still counts as soon, while 17/01 at 13h is past 30 and shows the
    // date. An expired certificate also counts as soon.
    struct Caso {
        sys_seconds ate;
        const char* texto;
        bool breve;
    } casos[] = {
        {dia(2027, 8, 31), "válido até 31/08/2027", false}, {dia(2026, 12, 29), "vence em 12 dias", true},
        {dia(2027, 1, 16), "vence em 30 dias", true},       {dia(2027, 1, 17, 13), "válido até 17/01/2027", false},
        {dia(2026, 12, 18, 11), "vence hoje", true},        {dia(2026, 12, 18, 13), "vence em 1 dia", true},
        {dia(2026, 3, 2), "VENCIDO em 02/03/2026", true}};
    for (const Caso& c : casos) {
        EXPECT_EQ(texto_validade(c.ate, agora), c.texto);
        EXPECT_EQ(vence_em_breve(c.ate, agora), c.breve) << c.texto;
    }
}

TEST(NomeCurto, SemNaturezaJuridicaComIniciaisMaiusculas) {
    // Accented capitals are lowered too, so the case change has to handle multi-byte UTF-8
    // letters, and the connectives "de" and "do" stay in lower case.
    EXPECT_EQ(nome_curto("PADARIA PÃO DE AÇÚCAR LTDA"), "Padaria Pão de Açúcar");
    EXPECT_EQ(nome_curto("OFICINA DO ZE - ME"), "Oficina do Ze");
    EXPECT_EQ(nome_curto("CONSTRUTORA ALICERCE S/A"), "Construtora Alicerce");
    // A legal suffix that is the whole name is kept, because removing it would leave nothing to
    // show.
    EXPECT_EQ(nome_curto("LTDA"), "Ltda");
    // O nome da pasta não leva o que o Windows recusa nem termina em ponto.
    EXPECT_EQ(nome_da_pasta("11222333000181", "BAR: O*PONTO? LTDA"), "11222333000181 Bar  O ponto");
    // With just dots in the name nothing usable remains, so the folder is the bare CNPJ, without
    // the separating space.
    EXPECT_EQ(nome_da_pasta("11222333000181", "..."), "11222333000181");
}

TEST(Progresso, EmpresaAtualETempoRestante) {
    // The first value is the number of companies already finished, so 36 done means the 37th is
    // running. 170 seconds is about 2.8 minutes and is shown as 3.
    EXPECT_EQ(texto_progresso({36, 120, seconds(170)}), "Empresa 37 de 120 · cerca de 3 min restantes");
    // Without an estimate the time part is dropped together with its separator.
    EXPECT_EQ(texto_progresso({0, 120, std::nullopt}), "Empresa 1 de 120");
    EXPECT_EQ(texto_progresso({119, 120, seconds(20)}), "Empresa 120 de 120 · menos de 1 min restante");
}

TEST(Inventario, AdicionaSubstituiGravaERemoveSemGuardarASenha) {
    teste::PastaTemporaria pasta("quorvex-inventario");
    const auto ac = teste::gerar_ac("AC Teste");
    teste::DadosCertificado d;
    d.nome_comum = "PADARIA PAO DE ACUCAR LTDA:11222333000181";
    d.cnpj_alternativo = "11222333000181";
    teste::gravar_arquivo(pasta.caminho() / "a.pfx", teste::gerar_pfx(teste::emitir(ac, d), ac, "s3nh4-secreta"));

    // The password sits in a modifiable variable because empresa_do_certificado empties the
    // caller's string after using it.
    std::string senha = "s3nh4-secreta";
    Empresa e = empresa_do_certificado(pasta.caminho() / "a.pfx", senha);
    EXPECT_TRUE(senha.empty());
    EXPECT_EQ(e.cnpj, "11222333000181");
    // The common name has the form name:CNPJ; the holder is the part before the colon.
    EXPECT_EQ(e.titular, "PADARIA PAO DE ACUCAR LTDA");

    Inventario inventario(pasta.caminho() / NOME_INVENTARIO);
    inventario.colocar(e);
    // The three entries reduce to one branch: the second is the first with punctuation, and the
    // third is the head office itself. The head office key is also accepted with punctuation.
    inventario.definir_filiais("11.222.333/0001-81", {"11222333000262", "11.222.333/0002-62", "11222333000181"});
    // A branch must share the first eight digits of the head office; 99888777 differs from
    // 11222333. The refused call leaves the earlier list as it was, which the check after
    // rereading confirms.
    EXPECT_THROW(inventario.definir_filiais("11222333000181", {"99888777000100"}), ErroInventario);
    inventario.definir_no_lote("11222333000181", false);
    // Substituir pelo CNPJ (certificado renovado) mantém filiais e participação.
    e.titular = "PADARIA NOVA LTDA";
    // The branches and the batch flag were set through the inventory and not on e, so they survive
    // only if colocar carries them over from the stored entry.
    inventario.colocar(e);
    inventario.gravar();

    Inventario relido(pasta.caminho() / NOME_INVENTARIO);
    // A fatal assertion, because the checks below index the first element.
    ASSERT_EQ(relido.empresas().size(), 1u);
    EXPECT_EQ(relido.empresas()[0].titular, "PADARIA NOVA LTDA");
    EXPECT_EQ(relido.empresas()[0].filiais, std::vector<std::string>{"11222333000262"});
    EXPECT_FALSE(relido.empresas()[0].no_lote);
    EXPECT_EQ(relido.empresas()[0].valido_ate, e.valido_ate);
    EXPECT_EQ(teste::ler_arquivo(pasta.caminho() / NOME_INVENTARIO).find("s3nh4"), std::string::npos);
    // An empty selection means the companies marked for the batch, and this one was unmarked
    // above.
    EXPECT_TRUE(empresas_do_lote(relido, {}).empty());
    // Naming a CNPJ explicitly selects the company even though its batch flag is off.
    EXPECT_EQ(empresas_do_lote(relido, {"11222333000181"}).size(), 1u);
    EXPECT_THROW(empresas_do_lote(relido, {"99888777000100"}), ErroInventario);
    EXPECT_TRUE(relido.remover("11222333000181"));
    EXPECT_FALSE(relido.remover("11222333000181"));

    // Inventário ilegível: erro, e o arquivo fica como estava.
    teste::gravar_arquivo(pasta.caminho() / "ruim.json", "{\"empresas\": [");
    // A truncated file must raise an error instead of loading as an empty inventory, which a later
    // save could write over the user's data.
    EXPECT_THROW(Inventario(pasta.caminho() / "ruim.json"), ErroInventario);
    EXPECT_EQ(teste::ler_arquivo(pasta.caminho() / "ruim.json"), "{\"empresas\": [");
}

// O lote grava só o último resultado de cada empresa: a empresa adicionada enquanto ele rodava fica no inventário.
TEST(Inventario, FimDoLoteNaoApagaOQueMudouDuranteEle) {
    teste::PastaTemporaria pasta("quorvex-inventario-lote");
    const fs::path arquivo = pasta.caminho() / NOME_INVENTARIO;
    Empresa a;
    a.cnpj = "11222333000181", a.titular = "A LTDA";
    Inventario inicial(arquivo);
    inicial.colocar(a);
    inicial.gravar();

    // This copy has to be loaded before the other window saves, so that it knows A but not B.
    Inventario do_lote(arquivo);
    Empresa b;
    b.cnpj = "99888777000100", b.titular = "B LTDA";
    Inventario outra_janela(arquivo);
    outra_janela.colocar(b);
    outra_janela.gravar();
    UltimoLote u;
    u.resultado = Resultado::falhou, u.quando = agora_em_segundos(), u.inicio = "01/11/2026", u.fim = "30/11/2026";
    u.motivo = "sem procuração";
    // procurar gives a pointer into the loaded inventory, so the assignment changes the entry in
    // memory and the next call writes it to disk.
    do_lote.procurar(a.cnpj)->ultimo_lote = u;
    do_lote.gravar_ultimo_lote();

    Inventario relido(arquivo);
    ASSERT_EQ(relido.empresas().size(), 2u);
    const std::string texto = texto_do_ultimo_lote(relido.procurar(a.cnpj)->ultimo_lote);
    // Searching backwards from position 0 tests for a prefix. The time of the run follows it and
    // varies, so the text is checked on both sides of it.
    EXPECT_EQ(texto.rfind("Falhou em ", 0), 0u) << texto;
    EXPECT_NE(texto.find(" (01/11/2026 a 30/11/2026): sem procuração"), std::string::npos) << texto;
    EXPECT_NE(relido.procurar(b.cnpj), nullptr);
}

// O inventário da forma antiga (toda empresa com o arquivo do certificado, o último lote como frase) continua legível;
// o novo guarda o certificado do escritório e os clientes por procuração (sem arquivo), alfanuméricos e CPF inclusive.
TEST(Inventario, FormaAntigaLegivelEClientesPorProcuracao) {
    teste::PastaTemporaria pasta("quorvex-inventario-versoes");
    const fs::path arquivo = pasta.caminho() / NOME_INVENTARIO;
    teste::gravar_arquivo(arquivo, R"J({"versao": 1, "empresas": [{"cnpj": "11222333000181", "titular": "A LTDA",
        "arquivo": "/certs/a.pfx", "valido_ate": 1800000000, "filiais": [], "no_lote": true,
        "ultimo_lote": "Concluída em 17/12/2026 12:00 (01/11/2026 a 30/11/2026)"}]})J");
    Inventario antigo(arquivo);
    ASSERT_EQ(antigo.empresas().size(), 1u);
    // This reference points into the list of antigo; it is read before the colocar calls below,
    // which may move the elements.
    const Empresa& a = antigo.empresas()[0];
    EXPECT_FALSE(a.por_procuracao());
    EXPECT_EQ(a.arquivo, fs::path("/certs/a.pfx"));
    EXPECT_EQ(texto_do_ultimo_lote(a.ultimo_lote), "Concluída em 17/12/2026 12:00 (01/11/2026 a 30/11/2026)");

    // Lower case and punctuation are normalised on entry: the company is later found as
    // 12ABC34501DE35. The name may be empty.
    antigo.colocar(empresa_por_procuracao("12.abc.345/01de-35", ""));
    antigo.colocar(empresa_por_procuracao("529.982.247-25", "MARIA DA SILVA"));
    antigo.definir_escritorio(
        {"45997418000153", "CONTABIL LTDA", "/certs/escritorio.pfx", sys_seconds(seconds(1900000000)), {}});
    antigo.gravar();
    Inventario novo(arquivo);
    ASSERT_EQ(novo.empresas().size(), 3u);
    // The old free-text result must also survive being saved again by the current code.
    EXPECT_EQ(texto_do_ultimo_lote(novo.procurar("11222333000181")->ultimo_lote),
              "Concluída em 17/12/2026 12:00 (01/11/2026 a 30/11/2026)");
    ASSERT_NE(novo.procurar("12ABC34501DE35"), nullptr);
    EXPECT_TRUE(novo.procurar("12ABC34501DE35")->por_procuracao());
    ASSERT_NE(novo.procurar("52998224725"), nullptr);
    EXPECT_EQ(novo.procurar("52998224725")->titular, "MARIA DA SILVA");
    ASSERT_TRUE(novo.escritorio());
    EXPECT_EQ(novo.escritorio()->arquivo, fs::path("/certs/escritorio.pfx"));
    // The current time is passed in to keep the text stable: the office certificate expires
    // 100,000,000 seconds later, about 1157 days, well past the 30-day limit for the warning text.
    const std::string tabela = tabela_do_inventario(novo, sys_seconds(seconds(1800000000)));
    EXPECT_EQ(tabela.rfind("Certificado do escritório: CONTABIL LTDA · CNPJ 45.997.418/0001-53 · válido até ", 0), 0u)
        << tabela;
    EXPECT_NE(tabela.find("12.ABC.345/01DE-35 · (nome ainda não lido de nenhuma nota) · por procuração"),
              std::string::npos)
        << tabela;
    EXPECT_NE(tabela.find("529.982.247-25 · MARIA DA SILVA · por procuração"), std::string::npos) << tabela;
    EXPECT_NE(tabela.find("certificado: próprio, /certs/a.pfx"), std::string::npos) << tabela;

    // Token e repositório do Windows: o tipo, o endereço e o módulo voltam iguais; a empresa não vira procuração.
    Empresa a3 = empresa_por_procuracao("45.997.418/0001-53", "TOKEN LTDA");
    a3.fora_de_arquivo = api::FonteCertificado::token("pkcs11:token=A3;object=cert", "/lib/modulo.so");
    a3.valido_ate = sys_seconds(seconds(1900000000));
    novo.colocar(a3);
    // The path is empty because this certificate lives outside a file; the last field says where.
    // It replaces the office certificate set earlier.
    novo.definir_escritorio({"52998224725",
                             "MARIA",
                             {},
                             sys_seconds(seconds(1900000000)),
                             api::FonteCertificado::repositorio_windows("3F2A00C9")});
    novo.gravar();
    const Inventario relido(arquivo);
    ASSERT_NE(relido.procurar("45997418000153"), nullptr);
    EXPECT_FALSE(relido.procurar("45997418000153")->por_procuracao());
    // A source outside a file is enough for the company to count as having its own certificate,
    // although it was created through empresa_por_procuracao.
    EXPECT_EQ(relido.procurar("45997418000153")->fonte(), *a3.fora_de_arquivo);
    EXPECT_EQ(relido.escritorio()->fonte(), api::FonteCertificado::repositorio_windows("3F2A00C9"));
    EXPECT_NE(tabela_do_inventario(relido, sys_seconds(seconds(1800000000)))
                  .find("certificado: próprio, token pkcs11:token=A3;object=cert (módulo /lib/modulo.so)"),
              std::string::npos);

    // Um dígito errado diz qual é, pela linha do tipo CNPJ.
    try {
        // A try block is used because the message is compared too; ADD_FAILURE covers the case
        // where nothing is thrown.
        empresa_por_procuracao("12.ABC.345/01DE-36", "");
        ADD_FAILURE() << "aceitou o dígito errado";
    } catch (const ErroInventario& e) {
        EXPECT_EQ(std::string(e.what()), Cnpj::problema("12.ABC.345/01DE-36"));
    }
    EXPECT_THROW(empresa_por_procuracao("529.982.247-26", ""), ErroInventario);
}

#ifdef _WIN32
// Troca a lista de acesso do arquivo: só o usuário atual ou, com todos, também "Todos" lendo.
void definir_acesso(const fs::path& arquivo, bool todos) {
    EXPLICIT_ACCESSW acessos[2]{};
    BuildExplicitAccessWithNameW(&acessos[0], const_cast<wchar_t*>(L"CURRENT_USER"), GENERIC_ALL, SET_ACCESS,
                                 NO_INHERITANCE);
    SID_IDENTIFIER_AUTHORITY mundo = SECURITY_WORLD_SID_AUTHORITY;
    PSID sid_todos = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&mundo, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &sid_todos));
    // The name is left null and the trustee is filled in with a SID, since the name of this group
    // changes with the language of Windows.
    BuildExplicitAccessWithNameW(&acessos[1], nullptr, GENERIC_READ, SET_ACCESS, NO_INHERITANCE);
    acessos[1].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    acessos[1].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    acessos[1].Trustee.ptstrName = static_cast<LPWSTR>(sid_todos);
    PACL dacl = nullptr;
    // With one entry, the read access for the group is left out. The null old list means the new
    // one starts from nothing.
    ASSERT_EQ(SetEntriesInAclW(todos ? 2 : 1, acessos, nullptr, &dacl), static_cast<DWORD>(ERROR_SUCCESS));
    std::wstring caminho = arquivo.wstring();
    // The protected flag stops the folder's inherited entries from being added, which could let
    // other users read the file in the restricted case.
    const DWORD r = SetNamedSecurityInfoW(caminho.data(), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                          nullptr, dacl, nullptr);
    // Both are released before the final assertion, because a failing ASSERT returns from the
    // function at once.
    LocalFree(dacl);
    FreeSid(sid_todos);
    ASSERT_EQ(r, static_cast<DWORD>(ERROR_SUCCESS));
}
#endif

TEST(ArquivoDeSenhas, RecusaArquivoQueOutrosLeemELeCnpjESenha) {
    teste::PastaTemporaria pasta("quorvex-senhas");
    const fs::path arquivo = pasta.caminho() / "senhas.txt";
    // The sample mixes CRLF and LF endings, a comment, a blank line and a password containing
    // semicolons, so a line must be split at its first semicolon and lose its carriage return.
    teste::gravar_arquivo(arquivo, "# comentário\r\n11.222.333/0001-81;com;ponto-e-vírgula\r\n\n99888777000100;x\n");
#ifndef _WIN32
    fs::permissions(arquivo,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    // The content is valid, so the refusal comes from the group and world read permissions.
    EXPECT_THROW(cofre_de_arquivo(arquivo), ErroCofre);
    fs::permissions(arquivo, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
#else
    // No Windows, a lista de acesso do arquivo.
    definir_acesso(arquivo, true);
    EXPECT_THROW(cofre_de_arquivo(arquivo), ErroCofre);
    definir_acesso(arquivo, false);
    // O Wine ignora a lista gravada e a deriva do modo do arquivo no Linux: "Todos" continuam lendo.
    if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
        EXPECT_THROW(cofre_de_arquivo(arquivo), ErroCofre);
        // The skip leaves the test here, so the reading checks below do not run under Wine.
        GTEST_SKIP() << "sob o Wine a lista de acesso não muda (vem do modo do arquivo no Linux): o arquivo só seu "
                        "não pode ser montado aqui";
    }
#endif
    auto cofre = cofre_de_arquivo(arquivo);
    EXPECT_EQ(cofre->ler("11222333000181"), "com;ponto-e-vírgula");
    EXPECT_EQ(cofre->ler("99888777000100"), "x");
    // A CNPJ absent from the file gives no value rather than an error, and a branch does not
    // inherit the password of its head office.
    EXPECT_EQ(cofre->ler("11222333000262"), std::nullopt);
    teste::gravar_arquivo(arquivo, "sem separador\n");
    EXPECT_THROW(cofre_de_arquivo(arquivo), ErroCofre);
}

}  // namespace
}  // namespace quorvex::escritorio
