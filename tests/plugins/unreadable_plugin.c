/* Hostile plug-in: the build clears every permission of the segment that holds DllName (see
   make_unreadable.c), so that a loaded copy faults on the first read of the name. DllVersion and
   DllInformation are writable data, in another segment that stays readable. */
__attribute__((visibility("default"))) const char DllName[] = "Jamais lu";
__attribute__((visibility("default"))) char DllVersion[] = "1.0";
__attribute__((visibility("default"))) char DllInformation[] = "Nom illisible";
