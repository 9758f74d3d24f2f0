// navikit-cli uninstall [--device N] RECORD | --files NAME...: removes the files of a pack record of
// the map folder, or the named files, as the uninstaller page does.
#include "cli.h"
#include "cli_devices.h"
#include "includes/include_design_action.h"
#include "includes/include_error.h"
#include "includes/include_filecopier.h"
#include "includes/include_openfiles.h"
#include "includes/include_tomtom.h"

#include <cstdio>
#include <cstdlib>

namespace {

// "--device N" is recognised only as the first two words. After it comes either "--files" with one
// or more names, or exactly one record name.
int RunUninstall(const std::vector<std::string> &args) {
    size_t at = 0;
    // The device defaults to 1 when --device is not given.
    int device = 1;
    if (!args.empty() && args[0] == "--device") {
        if (args.size() < 2 || !IsDeviceNumber(args[1]))
            return CliUsageError("uninstall", "numéro de dispositif invalide");
        device = std::atoi(args[1].c_str());
        at = 2;
    }
    const bool byName = at < args.size() && args[at] == "--files";
    if (byName) ++at;
    // Nothing after the options is a usage error, and the message depends on the mode.
    if (at >= args.size())
        return CliUsageError("uninstall", byName ? "aucun fichier nommé" : "aucun pack nommé");
    // Record mode takes exactly one name. Here size - at is at least 2, so args[at + 1] exists.
    if (!byName && args.size() - at != 1)
        return CliUsageError("uninstall", "argument en trop : " + args[at + 1]);
    // Only a record name is checked for a leading '-'. With --files, such words are taken as file
    // names.
    if (!byName && args[at].size() > 1 && args[at][0] == '-')
        return CliUsageError("uninstall", "option inconnue : " + args[at]);
    PrepareDeviceScan();
    // A device above the connected count is refused with the "no device selected" error, and so is
    // any device when no unit is connected.
    if (device > Devices().deviceCount) {
        ShowError("Erreur: Aucun Périphérique n'est actuellement sélectionné ...");
        return 1;
    }
    Devices().selectedDevice = device;
    const bool network = SelectedDeviceEntry().kind == kindNetwork;
    // The files start as the remaining words. In record mode the list is replaced by the record's
    // own file list.
    std::vector<std::string> files(args.begin() + static_cast<std::ptrdiff_t>(at), args.end());
    if (!byName) {
        // On a network unit the record is the picture of the same name ("x.db" is "x.bmp" there).
        if (network) files[0] = NetworkRecordName(files[0]);
        // The check runs on the name after the network renaming.
        if (!IsRecordName(files[0], network)) {
            CliError(files[0] + " n'est pas un fichier d'informations de pack.");
            return 1;
        }
        const DeviceRecordInfo record = ReadSelectedDeviceRecord(files[0]);
        // Only a record in the Read state goes on to deletion.
        if (record.state != RecordState::Read) {
            std::fprintf(stderr, "Erreur de Chargement des informations sur le GPS.\n");
            return 1;
        }
        files = record.files;
        if (files.empty()) {
            ShowError("Erreur: Aucun POI n'est actuellement sélectionné...");
            return 1;
        }
    }
    // The backup runs before any deletion, so a failed backup leaves every file in place.
    if (!BackupBeforeUninstall(files)) {
        CliError("désinstallation annulée, rien n'a été supprimé.");
        return 1;
    }
    int failures = 0;
    const int total = static_cast<int>(files.size());
    // The counter starts at 1 for the "[n/total]" progress. Deletion goes on after a failure, and
    // any failure makes the exit status 1.
    for (int n = 1; n <= total; ++n) {
        const std::string &name = files[static_cast<size_t>(n - 1)];
        std::printf("Suppression des fichiers sélectionnés [%d/%d]... %s\n", n, total, name.c_str());
        if (!DeletePoiFile(name)) {
            CliError(name + " n'a pas pu être supprimé.");
            ++failures;
        }
    }
    // Runs after every deletion attempt, even when some failed.
    RemoveEmptiedRecords();
    return failures == 0 ? 0 : 1;
}

const CliCommand command("uninstall",
                         "uninstall [--device N] RECORD | --files NOM... : supprime les POI d'un pack ou les "
                         "fichiers nommés, comme le désinstalleur",
                         RunUninstall);

} // namespace
