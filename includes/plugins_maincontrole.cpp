#include "includes/plugins_maincontrole.h"

namespace {

std::vector<PluginEntry> BuiltInPlugins() {
    auto builtIn = [](const char *name, const char *information, const char *picture) {
        PluginEntry entry;
        entry.name = name;
        entry.information = information;
        entry.version = "0.0.1";
        entry.picture = picture;
        return entry;
    };
    return {
        builtIn("Navi-Kit GPSQuickFix", "Permet de mettre à jour les Fichiers Ephéméride des Tomtoms",
                "plugin_quickfix"),
        builtIn("Ephemeride Cleaner",
                "Permet d'effacer les dossiers Ephémérides de votre GPS et de l'ordinateur",
                "plugin_cleaner"),
        builtIn("Navigate3 File Deleter", "Permet de supprimer les fichiers des Tomtom nouvelle génération",
                "plugin_deleter"),
    };
}

PluginState pluginState{BuiltInPlugins()};

} // namespace

PluginState &Plugins() {
    return pluginState;
}

void ResetPlugins() {
    pluginState = PluginState{BuiltInPlugins()};
}

void ScanPlugins(const std::string &folder) {
    // Plug-in libraries are not loaded yet: the table holds only the built-in tools, whatever the
    // folder contains. The library loader will add its entries here, from number 3 on.
    (void)folder;
}
