// Supressões para as bibliotecas de terceiros que não são compiladas com os sanitizers.

// O fontconfig (usado pelo Qt para as fontes) guarda caches que nunca libera; não são vazamentos nossos.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// O Qt e a GLib (o laço de eventos da QThread no Linux) não são instrumentados: a fila de eventos entre threads usa
// travas e o eventfd de despertar internos que o ThreadSanitizer não vê, e os objetos que eles alocam numa thread e
// usam na outra pareceriam disputa. Os dados da janela que os sinais levam de uma thread à outra são marcados por
// app/anotacoes_tsan.h, que ele vê.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so\ncalled_from_lib:libQt6Gui.so\ncalled_from_lib:libQt6Widgets.so\n"
           "called_from_lib:libglib-2.0.so\n";
}
