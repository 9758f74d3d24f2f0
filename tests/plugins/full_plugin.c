/* Test plug-in exporting the four texts; the description is Windows-1252 ("Météo" with 0xE9) and the
   e-mail has no terminator, so that a reader must stop at the symbol's end. */
__attribute__((visibility("default"))) const char DllName[] = "Plugin M\xE9t\xE9o";
__attribute__((visibility("default"))) const char DllVersion[] = "2.1.0";
__attribute__((visibility("default"))) const char DllInformation[] = "Affiche la m\xE9t\xE9o sur le GPS";
__attribute__((visibility("default")))
const char DllEmail[12] = {'m', 'e', 't', 'e', 'o', '@', 'g', 'e', 'o', '.', 'f', 'r'};
__attribute__((visibility("default"))) const char Trailer[] = "APRES-LE-SYMBOLE";
