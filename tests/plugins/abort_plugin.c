/* Hostile plug-in: loading it ends the process, from its constructor. Its texts are data. */
#include <stdlib.h>

__attribute__((constructor)) static void EndTheLoader(void) {
    abort();
}
__attribute__((visibility("default"))) const char DllName[] = "Arret au chargement";
__attribute__((visibility("default"))) const char DllVersion[] = "6.6.6";
