// Os botões que abrem os resultados: a planilha, a pasta dos XMLs e a pasta dos PDFs do DANFSe.
#include <QPushButton>

#include "app/quorvex_gui.h"
#include "app/textos_janela.h"
#include "workfolder/path_helper.h"

namespace quorvex {

namespace fs = std::filesystem;
namespace tj = texto_janela;

namespace {

// true quando a pasta tem algum .pdf (sem diferenciar maiúsculas); pasta que não existe ou não pode ser lida: false.
bool tem_pdf(const fs::path& pasta) {
    std::error_code erro;
    for (fs::directory_iterator it(pasta, erro), fim; !erro && it != fim; it.increment(erro)) {
        std::string extensao = it->path().extension().string();
        for (char& c : extensao) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (extensao == ".pdf" && it->is_regular_file(erro)) return true;
    }
    return false;
}

}  // namespace

void QuorvexApp::atualizar_botoes_visiveis() {
    if (apenas_xml_var) {
        btn_abrir_excel->hide();
        btn_abrir_pasta->show();
        adicionar_log(tj::modo_apenas_xml());
    } else {
        btn_abrir_pasta->hide();
        btn_abrir_excel->show();
        adicionar_log(tj::modo_com_excel());
    }
}

// Abre o alvo no aplicativo do sistema quando ele existe; senão, a linha de ausência. Se o sistema não consegue
// abrir (nenhum programa para o tipo), a linha diz isso no lugar de "Abrindo".
void QuorvexApp::abrir_se_existir(const std::optional<fs::path>& alvo, bool pasta, const std::string& abrindo,
                                  const std::string& ausente) {
    std::error_code erro;
    const bool existe = alvo && (pasta ? fs::is_directory(*alvo, erro) : fs::is_regular_file(*alvo, erro));
    if (!existe) {
        adicionar_log(ausente);
        return;
    }
    adicionar_log(abrir_(*alvo) ? abrindo : tj::sistema_nao_abriu(*alvo));
}

// Só a planilha do último trabalho: uma planilha antiga na pasta nunca passa pela deste.
void QuorvexApp::abrir_excel() {
    const std::string ausente =
        houve_trabalho_ && !caminho_excel ? tj::nenhuma_planilha_desta_execucao() : tj::excel_nao_encontrado();
    abrir_se_existir(caminho_excel, false, tj::abrindo_excel(), ausente);
}

void QuorvexApp::abrir_pasta_xml() {
    fs::path pasta;
    try {
        if (!pasta_base_) throw std::runtime_error(tj::motivo_sem_pasta_do_programa());
        pasta = ensure_xml_folder_exists(*pasta_base_);
    } catch (const std::exception& e) {
        // A janela segue utilizável; a pessoa sabe por que nada abriu.
        adicionar_log(tj::pasta_xml_nao_criada(e.what()));
        return;
    }
    abrir_se_existir(pasta, true, tj::abrindo_pasta_xml(), tj::pasta_xml_nao_encontrada());
}

// A pasta relatada pela última execução ou, sem ela, danfse/ ao lado do programa.
void QuorvexApp::abrir_pasta_danfse() {
    std::optional<fs::path> pasta = caminho_danfse;
    if (!pasta && pasta_base_) pasta = *pasta_base_ / PASTA_DANFSE;
    abrir_se_existir(pasta, true, tj::abrindo_pasta_danfse(), tj::pasta_danfse_nao_encontrada());
}

// O botão aparece quando a última execução desenhou PDFs ou a pasta do programa já tem algum.
void QuorvexApp::atualizar_botao_danfse() {
    const bool tem = caminho_danfse.has_value() || (pasta_base_ && tem_pdf(*pasta_base_ / PASTA_DANFSE));
    btn_abrir_danfse->setVisible(tem);
}

}  // namespace quorvex
