#include <iostream>

int main() {
    std::cout << "Quorvex: a janela ainda não está pronta nesta versão." << std::endl;
    return 0;
}
