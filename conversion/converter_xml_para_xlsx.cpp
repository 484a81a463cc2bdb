// Implementação a caminho: ver o issue da conversão.
