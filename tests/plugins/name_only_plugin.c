/* Test plug-in exporting only its name. */
__attribute__((visibility("default"))) const char DllName[] = "Seulement un nom";
