#include "automation/webdriver/webdriver.h"
#include "workfolder/path_helper.h"

namespace quorvex::webdriver {

std::vector<std::string> argumentos_sem_janela(const std::filesystem::path& perfil) {
    return {"--headless=new",
            "--no-sandbox",
            "--disable-gpu",
            "--disable-dev-shm-usage",
            "--user-data-dir=" + texto_utf8(perfil),  // UTF-8 no JSON, nunca a página ANSI
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--no-first-run"};
}

}  // namespace quorvex::webdriver
