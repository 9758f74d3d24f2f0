// navikit-cli backups | backup | restore: the back-ups of a unit, listed, made and put back.
#include "cli.h"
#include "cli_devices.h"

#include "includes/include_filecopier.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Reads "[--device N] [ARGUMENT]" and selects the unit; -1 when the command must stop (its status
// in `status`).
bool SelectUnit(const std::string &command, const std::vector<std::string> &args, bool wantsArgument,
                std::string &argument, int &status) {
    // Without --device the first scanned unit is used, so on success a unit number of 1 or more is
    // always selected.
    int device = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--device") {
            // The value after --device must pass IsDeviceNumber (1 to 999999, digits only), so
            // "--device 0" or a trailing "--device" ends with a usage error.
            if (i + 1 >= args.size() || !IsDeviceNumber(args[i + 1])) {
                status = CliUsageError(command, "numéro de dispositif invalide");
                return false;
            }
            // The pre-increment consumes the number, so the next pass does not take it as the
            // positional argument.
            device = std::atoi(args[++i].c_str());
        } else if (wantsArgument && argument.empty() && !args[i].empty() && args[i][0] != '-') {
            // Only the first word not starting with '-' is kept, and only when the command wants
            // one; a second such word falls to the else branch as an extra argument.
            argument = args[i];
        } else {
            // Words starting with '-' are reported as unknown options and others as extra
            // arguments; for example, "backups foo" gives "argument en trop : foo".
            status = CliUsageError(
                command,
                (args[i].rfind('-', 0) == 0 ? "option inconnue : " : "argument en trop : ") + args[i]);
            return false;
        }
    }
    if (wantsArgument && argument.empty()) {
        status = CliUsageError(command, "aucune sauvegarde nommée");
        return false;
    }
    // The scan only starts once the arguments are valid, so a bad argument fails before the
    // configuration, the registry or the site is read.
    PrepareDeviceScan();
    // Unit numbers are 1-based against deviceCount, so with no unit connected even the default 1
    // is refused here with status 1.
    if (device > Devices().deviceCount) {
        CliError("dispositif " + std::to_string(device) +
                 " inconnu : " + std::to_string(Devices().deviceCount) + " dispositif(s) GPS connecté(s).");
        status = 1;
        return false;
    }
    // ListBackups, MakeFullBackup, RestoreBackup and SelectedDeviceEntry are called without a unit
    // after this, and this is the only selection they follow.
    Devices().selectedDevice = device;
    return true;
}

int ListCommand(const std::vector<std::string> &args) {
    std::string unused;
    int status = 0;
    if (!SelectUnit("backups", args, false, unused, status)) return status;
    const std::vector<BackupEntry> list = ListBackups();
    // An empty list is not a failure: the unit's serial number is printed and the status is 0.
    if (list.empty()) {
        std::printf("Aucune sauvegarde pour ce GPS (%s).\n", SelectedDeviceEntry().serialNumber.c_str());
        return 0;
    }
    // Tab-separated columns; N° is the 1-based position that restore accepts in place of a name.
    std::printf("N°\tDate\tAction\tPack\tTaille\tSauvegarde\n");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const BackupEntry &entry = list[i];
        // An empty pack prints as "-" so that every row keeps its six columns.
        std::printf("%zu\t%s\t%s\t%s\t%s\t%s\n", i + 1, entry.date.c_str(), entry.action.c_str(),
                    entry.pack.empty() ? "-" : entry.pack.c_str(),
                    FormatSize(static_cast<double>(entry.size), 1).c_str(), entry.name.c_str());
    }
    return 0;
}

int BackupCommand(const std::vector<std::string> &args) {
    std::string unused;
    int status = 0;
    if (!SelectUnit("backup", args, false, unused, status)) return status;
    // The boolean from MakeFullBackup becomes the exit status: 0 on success, 1 otherwise.
    return MakeFullBackup() ? 0 : 1;
}

int RestoreCommand(const std::vector<std::string> &args) {
    std::string chosen;
    int status = 0;
    if (!SelectUnit("restore", args, true, chosen, status)) return status;
    // The list is read again here, and restore matches a number against this list's order, the
    // same order that backups numbers.
    const std::vector<BackupEntry> list = ListBackups();
    const BackupEntry *found = nullptr;
    for (std::size_t i = 0; i < list.size() && !found; ++i)
        if (list[i].name == chosen || std::to_string(i + 1) == chosen) found = &list[i];
    if (!found) {
        CliError("sauvegarde inconnue : " + chosen + " (voir navikit-cli backups).");
        return 1;
    }
    // Error faces go to standard error with the application title; other faces go to standard
    // output, prefixed with their file name unless they are plain messages.
    SetInstallerFaceListener([](const InstallerFaceText &face) {
        if (face.isError) {
            std::fprintf(stderr, "%s [Installeur]: %s\n", kApplicationTitle, face.firstLine.c_str());
            return;
        }
        std::printf("%s\n",
                    face.message ? face.firstLine.c_str() : (face.fileName + " : " + face.firstLine).c_str());
    });
    const int restored = RestoreBackup(found->folder);
    // The listener is cleared so that faces raised after this restore no longer print through this
    // lambda.
    SetInstallerFaceListener(nullptr);
    return restored ? 0 : 1;
}

// Each static CliCommand adds its name and usage to CliCommands() when this file's statics are
// initialized.
const CliCommand
    listCommand("backups", "backups [--device N] : liste les sauvegardes du GPS (date, action, pack, taille)",
                ListCommand);
const CliCommand
    backupCommand("backup",
                  "backup [--device N] : sauvegarde les POI et leurs fichiers d'informations, les "
                  "voix, art/cars et ephem du GPS",
                  BackupCommand);
const CliCommand restoreCommand("restore",
                                "restore [--device N] SAUVEGARDE : remet le GPS dans l'état de la sauvegarde "
                                "(son numéro ou son nom dans navikit-cli backups)",
                                RestoreCommand);

} // namespace
