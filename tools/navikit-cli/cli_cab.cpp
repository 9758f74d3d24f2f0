// navikit-cli cab list|extract FILE [DIR]: the cabinet reader on its own.
#include "cli.h"

#include "includes/include_cabfile.h"

#include <cstdio>
#include <filesystem>

namespace {

constexpr const char *kUsage = "cab list|extract FICHIER [DOSSIER]";

int RunCab(const std::vector<std::string> &args) {
    // The action must be the first argument; with no argument at all, the usage is printed with no
    // problem line.
    const bool list = !args.empty() && args[0] == "list";
    const bool extract = !args.empty() && args[0] == "extract";
    if (!list && !extract)
        return CliUsageError("cab",
                             args.empty() ? "" : "action inconnue : " + args[0] + " (list ou extract)");
    if (args.size() < 2) return CliUsageError("cab", "fichier manquant");
    // list takes exactly FILE, and extract takes FILE and an optional DIR; for example, "cab list
    // a.cab b" is refused with "argument en trop : b".
    if (args.size() > (list ? 2u : 3u)) return CliUsageError("cab", "argument en trop : " + args.back());
    if (!OpenCabinet(args[1])) {
        // A format error has had its box; a file that cannot be opened has not.
        if (Cabinet().lastError == 0) CliError("impossible d'ouvrir " + args[1] + ".");
        return 1;
    }
    const CabState &cab = Cabinet();
    if (list) {
        // Entries run from 1 to fileCount, so files[0] is never printed.
        for (int n = 1; n <= cab.fileCount; ++n)
            std::printf("%d\t%u\t%s\n", n, cab.files[static_cast<size_t>(n)].size,
                        cab.files[static_cast<size_t>(n)].name.c_str());
        return 0;
    }
    // Progress goes to standard error as "[n/count] status name"; the callback is removed again
    // right after extraction.
    SetCabinetProgress([](const std::string &name, const std::string &status, int number, int count) {
        std::fprintf(stderr, "[%d/%d] %s %s\n", number, count, status.c_str(), name.c_str());
    });
    const std::string folder = args.size() == 3 ? args[2] : ".";
    std::error_code error;
    // DIR defaults to the current folder; create_directories reports no error when the folder
    // already exists.
    std::filesystem::create_directories(folder, error);
    if (error) {
        CliError("le dossier " + folder + " ne peut être créé (" + CliFileReason(error.value()) + ").");
        return 1;
    }
    const bool ok = ExtractCabinet(folder, 0);
    SetCabinetProgress(nullptr);
    // The same rule as at opening applies: a non-zero lastError means a message was already shown.
    if (!ok && Cabinet().lastError == 0) CliError("extraction incomplète.");
    return ok ? 0 : 1;
}

CliCommand cabCommand("cab", std::string(kUsage) + " : liste ou extrait un cabinet (dossier stocké)", RunCab);

} // namespace
