// Os botões que abrem os resultados: a planilha, a pasta dos XMLs e a pasta dos PDFs do DANFSe.
#include <QPushButton>

#include "app/quorvex_gui.h"
#include "workfolder/path_helper.h"

namespace quorvex {

namespace fs = std::filesystem;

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
        adicionar_log("📌 Modo: Baixar apenas XMLs (sem conversão)");
    } else {
        btn_abrir_pasta->hide();
        btn_abrir_excel->show();
        adicionar_log("📌 Modo: Baixar XMLs e converter para Excel");
    }
}

// Abre o alvo no aplicativo do sistema quando ele existe; senão, a linha de ausência. Se o sistema não consegue
// abrir, o clique termina sem linha no terminal.
void QuorvexApp::abrir_se_existir(const std::optional<fs::path>& alvo, bool pasta, const char* abrindo,
                                  const char* ausente) {
    std::error_code erro;
    const bool existe = alvo && (pasta ? fs::is_directory(*alvo, erro) : fs::is_regular_file(*alvo, erro));
    if (!existe) {
        adicionar_log(ausente);
        return;
    }
    if (abrir_(*alvo)) adicionar_log(abrindo);
}

void QuorvexApp::abrir_excel() {
    abrir_se_existir(caminho_excel, false, "✓ Abrindo arquivo Excel...", "⚠️ Arquivo Excel não encontrado!");
}

void QuorvexApp::abrir_pasta_xml() {
    fs::path pasta;
    try {
        if (!pasta_base_) throw std::runtime_error("pasta do programa não encontrada");
        pasta = ensure_xml_folder_exists(*pasta_base_);
    } catch (const std::exception& e) {
        // A janela segue utilizável; a pessoa sabe por que nada abriu.
        adicionar_log(std::string("⚠️ Não foi possível criar a pasta XML: ") + e.what());
        return;
    }
    abrir_se_existir(pasta, true, "📁 Abrindo pasta XML...",
                     "⚠️ Pasta XML não encontrada! Ela será criada no primeiro download.");
}

// A pasta relatada pela última execução ou, sem ela, danfse/ ao lado do programa.
void QuorvexApp::abrir_pasta_danfse() {
    std::optional<fs::path> pasta = caminho_danfse;
    if (!pasta && pasta_base_) pasta = *pasta_base_ / PASTA_DANFSE;
    abrir_se_existir(pasta, true, "📄 Abrindo pasta DANFSe...", "⚠️ Pasta DANFSe não encontrada!");
}

// O botão aparece quando a última execução desenhou PDFs ou a pasta do programa já tem algum.
void QuorvexApp::atualizar_botao_danfse() {
    const bool tem = caminho_danfse.has_value() || (pasta_base_ && tem_pdf(*pasta_base_ / PASTA_DANFSE));
    btn_abrir_danfse->setVisible(tem);
}

}  // namespace quorvex
