// O fontconfig (usado pelo Qt para as fontes) guarda caches que nunca libera; não são vazamentos nossos.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
