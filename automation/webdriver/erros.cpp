// Erros do cliente e descrição dos localizadores.
#include <string>

#include "automation/webdriver/webdriver.h"
#include "interno/webdriver_interno.h"

namespace quorvex::webdriver {

namespace {

std::string montar_texto(const std::string& comando, int status_http, const std::string& codigo,
                         const std::string& mensagem) {
    std::string texto = "Falha no WebDriver ao " + comando + " (";
    if (status_http > 0) texto += "HTTP " + std::to_string(status_http) + ", ";
    texto += codigo + ")";
    const std::string msg = uma_linha(mensagem);
    if (!msg.empty()) texto += ": " + msg;
    return texto;
}

}  // namespace

ErroWebDriver::ErroWebDriver(std::string comando, int status_http, std::string codigo, std::string mensagem)
    : ErroQuorvex(montar_texto(comando, status_http, codigo, mensagem)),
      comando_(std::move(comando)),
      status_http_(status_http),
      codigo_(std::move(codigo)),
      mensagem_(std::move(mensagem)) {}

ErroWebDriver::ErroWebDriver(const std::string& texto, std::string comando, std::string codigo, std::string mensagem)
    : ErroQuorvex(texto),
      comando_(std::move(comando)),
      status_http_(0),
      codigo_(std::move(codigo)),
      mensagem_(std::move(mensagem)) {}

bool ErroWebDriver::navegador_perdido() const noexcept {
    // Sessão apagada ou janela fechada (W3C), navegador que não responde mais ao driver, ou o próprio driver fora do
    // ar (conexão recusada ou interrompida: o transporte não recebeu resposta).
    if (codigo_ == "invalid session id" || codigo_ == "no such window" || codigo_ == "sessão encerrada") return true;
    if (status_http_ == 0 && codigo_ == "sem resposta do chromedriver") return true;
    for (const char* trecho : {"chrome not reachable", "not connected to DevTools", "disconnected:"})
        if (mensagem_.find(trecho) != std::string::npos) return true;
    return false;
}

std::string uma_linha(const std::string& texto) {
    // Mensagens do chromedriver vêm em várias linhas; o log quer uma só.
    std::string saida;
    saida.reserve(texto.size());
    bool espaco_pendente = false;
    for (char c : texto) {
        if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
            espaco_pendente = !saida.empty();
            continue;
        }
        if (espaco_pendente) saida += ' ';
        espaco_pendente = false;
        saida += c;
    }
    return saida;
}

Por Por::id(const std::string& id) {
    // Serialização de identificador CSS (como CSS.escape): qualquer id vira um seletor válido e literal.
    static const char* hex = "0123456789abcdef";
    std::string seletor = "#";
    for (std::size_t i = 0; i < id.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(id[i]);
        const bool digito = c >= '0' && c <= '9';
        if (c == 0) {
            seletor += "\xEF\xBF\xBD";  // U+FFFD
        } else if (c < 0x20 || c == 0x7F || (i == 0 && digito) || (i == 1 && digito && id[0] == '-')) {
            seletor += '\\';
            if (c >= 0x10) seletor += hex[c >> 4];
            seletor += hex[c & 0xF];
            seletor += ' ';
        } else if (i == 0 && c == '-' && id.size() == 1) {
            seletor += "\\-";
        } else if (c >= 0x80 || c == '-' || c == '_' || digito || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            seletor += static_cast<char>(c);
        } else {
            seletor += '\\';
            seletor += static_cast<char>(c);
        }
    }
    return css(seletor);
}

std::string Por::descrever() const {
    return estrategia + " " + valor;
}

}  // namespace quorvex::webdriver
