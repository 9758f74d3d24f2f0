// navikit-cli plugins: the entries of the plug-in page, one line each (number, name, version,
// description, e-mail, kind).
#include "cli.h"

#include "includes/include_system.h"
#include "includes/plugins_maincontrole.h"
#include "platform/os/os.h"

#include <cstdio>

namespace {

// Takes no arguments; any argument is refused with a usage error before the scan runs.
int ListPlugins(const std::vector<std::string> &args) {
    if (!args.empty()) return CliUsageError("plugins", "argument en trop : " + args[0]);
    // An empty work folder falls back to the personal special folder. The plug-in subfolder is
    // appended with no separator, so the work folder must already end with one.
    if (Shell().workFolder.empty()) Shell().workFolder = os::SpecialFolderPath(os::kFolderPersonal);
    ScanPlugins(Shell().workFolder + "navikit/plugins/");
    for (int number : PluginPageEntries()) {
        // Each page entry is a position in the plug-in table, and the same number is printed as
        // the first column.
        const PluginEntry &entry = PluginTable()[static_cast<size_t>(number)];
        // The columns are separated by tabs. The last column reads "Programme Externe" for
        // external entries and "NaviKit Interne" for all others.
        std::printf("%d\t%s\t%s\t%s\t%s\t%s\n", number, entry.name.c_str(), entry.version.c_str(),
                    entry.information.c_str(), entry.email.c_str(),
                    entry.external ? "Programme Externe" : "NaviKit Interne");
    }
    return 0;
}

CliCommand pluginsCommand("plugins", "plugins : liste les outils et plugins de la page Plugins", ListPlugins);

} // namespace
