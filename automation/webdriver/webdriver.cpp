// Implementação a caminho: ver o issue do cliente WebDriver.
