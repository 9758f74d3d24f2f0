// navikit-cli demo-config [--forum] [LOGIN MOT_DE_PASSE]: writes the configuration file of the current
// user's work folder with the demo account filled in, so that the login form comes pre-filled; with
// --forum, new forum topics and members online are watched too, so that the demo shows their pop-ups.
#include "cli.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace {

int RunDemoConfig(const std::vector<std::string> &options) {
    std::vector<std::string> args = options;
    const bool forum = !args.empty() && args[0] == "--forum";
    if (forum) args.erase(args.begin());
    if (!args.empty() && args[0].size() > 1 && args[0][0] == '-')
        return CliUsageError("demo-config", "option inconnue : " + args[0]);
    if (args.size() == 1) return CliUsageError("demo-config", "mot de passe manquant");
    if (args.size() > 2) return CliUsageError("demo-config", "argument en trop : " + args[2]);
    if (Shell().workFolder.empty()) Shell().workFolder = SpecialFolderPath(os::kFolderPersonal);
    std::error_code error;
    std::filesystem::create_directories(Shell().workFolder + "navikit", error);
    if (error) {
        CliError("le dossier " + Shell().workFolder + "navikit ne peut être créé (" +
                 CliFileReason(error.value()) + ").");
        return 1;
    }
    const std::string path = ConfigurationPath();
    ResetConfiguration();
    ReadConfiguration(path); // keep the user's other settings when a file exists
    Settings &settings = CurrentSettings();
    settings.user = args.empty() ? "demo" : args[0];
    settings.password = args.empty() ? "demo" : args[1];
    settings.savePassword = 1;
    if (forum) settings.watchTopics = settings.watchMembers = 1;
    errno = 0;
    if (!WriteConfiguration(path)) {
        CliError("le fichier de configuration " + path + " ne peut être écrit (" +
                 CliFileReason(errno ? errno : EIO) + ").");
        return 1;
    }
    std::printf("%s\n", path.c_str());
    return 0;
}

const CliCommand
    command("demo-config",
            "demo-config [--forum] [LOGIN MOT_DE_PASSE] : écrit une configuration avec le compte de "
            "démonstration (--forum : suit aussi les sujets du forum et les membres en ligne)",
            RunDemoConfig);

} // namespace
