// Supressões para as bibliotecas de terceiros que não são compiladas com os sanitizers.

// O fontconfig (usado pelo Qt para as fontes) guarda caches que nunca libera; não são vazamentos nossos.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// O Qt não é instrumentado: a fila de eventos entre threads usa travas internas que o ThreadSanitizer não vê, e os
// objetos que o Qt aloca numa thread e entrega na outra pareceriam disputa. Os dados da janela passam pela fila com
// std::mutex, que ele vê.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so\ncalled_from_lib:libQt6Gui.so\ncalled_from_lib:libQt6Widgets.so\n";
}
