/* Sample plug-in for the demo: the four texts the plug-in page shows, in Windows-1252. */
__attribute__((visibility("default"))) const char DllName[] = "Geomundo Radars Express";
__attribute__((visibility("default"))) const char DllVersion[] = "1.0.2";
__attribute__((visibility("default"))) const char DllInformation[] =
    "Pr\xE9pare une liste de radars pour un trajet (plugin d'exemple)";
__attribute__((visibility("default"))) const char DllEmail[] = "plugins@geomundo.eu";
