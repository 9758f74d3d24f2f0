/* Hostile plug-in: DllVersion is an IFUNC, whose resolver runs (and ends the process) as soon as
   the symbol is looked up in a loaded library. DllName is plain data. */
#include <stdlib.h>

__attribute__((visibility("default"))) const char DllName[] = "Plugin IFUNC";

static void Nothing(void) {}
static void (*ResolveVersion(void))(void) {
    abort();
    return Nothing;
}
__attribute__((visibility("default"))) void DllVersion(void) __attribute__((ifunc("ResolveVersion")));
