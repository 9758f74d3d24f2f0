// navikit-cli fetch: downloads one address with the program's own client, through the proxy of the
// configuration file, for users and support checking what the program sees.
#include "cli.h"

#include "includes/include_download.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "platform/os/os.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr const char *kUsage = "fetch URL [-o FICHIER] : télécharge une adresse http:// avec le client du "
                               "programme (proxy de la configuration) ; sans -o, le contenu reçu est écrit "
                               "tel quel sur la sortie standard";

// Progress on the terminal while the worker runs, as the progress windows show it. SIGINT and
// SIGTERM are blocked in every thread and taken here: they stop the transfer, which removes its
// temporary file. Returns the signal that stopped it, or 0.
int WaitForTransfer(DownloadJob &job, const sigset_t &stopSignals) {
    const bool terminal = ::isatty(STDERR_FILENO);
    int stoppedBy = 0;
    while (!job.done.load()) {
        timespec slice{0, 200 * 1000 * 1000};
        const int signal = ::sigtimedwait(&stopSignals, nullptr, &slice);
        if (signal > 0 && !stoppedBy) {
            stoppedBy = signal;
            job.RequestStop();
        }
        if (terminal && job.received.load() > 0 && !stoppedBy) {
            if (job.total.load() > 0)
                std::fprintf(stderr, "\r%3d %% - %lld octets - %d Ko/s - %d s restantes   ",
                             job.percent.load(), static_cast<long long>(job.received.load()),
                             job.speed.load(), job.remaining.load());
            else
                std::fprintf(stderr, "\r%lld octets - %d Ko/s   ",
                             static_cast<long long>(job.received.load()), job.speed.load());
        }
    }
    if (terminal && job.received.load() > 0) std::fprintf(stderr, "\n");
    return stoppedBy;
}

// A signal that came after the transfer ended but before the command is done.
int PendingStopSignal(const sigset_t &stopSignals) {
    timespec none{0, 0};
    const int signal = ::sigtimedwait(&stopSignals, nullptr, &none);
    return signal > 0 ? signal : 0;
}

// Copies the body file to standard output byte for byte.
bool CopyToStdout(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        const std::streamsize got = in.gcount();
        if (got > 0 &&
            std::fwrite(buffer, 1, static_cast<std::size_t>(got), stdout) != static_cast<std::size_t>(got))
            return false;
    }
    return std::fflush(stdout) == 0;
}

// A private folder for the body when it goes to standard output.
std::string MakeScratchFolder() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/navikit-fetch-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

int Fetch(const std::vector<std::string> &args) {
    std::string url, file;
    bool haveFile = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 >= args.size() || haveFile || args[i + 1].empty())
                return CliUsageError("fetch", "-o demande un nom de fichier");
            file = args[++i];
            haveFile = true;
        } else if (!args[i].empty() && args[i][0] == '-') {
            return CliUsageError("fetch", "option inconnue : " + args[i]);
        } else if (url.empty()) {
            url = args[i];
        } else {
            return CliUsageError("fetch", "argument en trop : " + args[i]);
        }
    }
    if (url.empty()) return CliUsageError("fetch", "adresse manquante");

    if (Shell().workFolder.empty()) Shell().workFolder = os::SpecialFolderPath(os::kFolderPersonal);
    ReadConfiguration(ConfigurationPath()); // no file: defaults, no proxy
    if (CurrentProxy().useProxy)
        std::fprintf(stderr, "Proxy : %s:%d\n", CurrentProxy().proxyServer.c_str(), CurrentProxy().proxyPort);

    std::string scratch;
    if (!haveFile) {
        scratch = MakeScratchFolder();
        if (scratch.empty()) {
            CliError("le dossier temporaire ne peut être créé (" + CliFileReason(errno) + ").");
            return 1;
        }
    }
    const std::string destination = haveFile ? file : scratch + "/body";

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // the worker inherits the mask

    DownloadJob job; // made here, on the main thread: it takes its copy of the proxy settings
    job.url = url;
    job.file = destination;
    job.toMemory = 0;
    std::thread worker([&job] { DownloadUrl(job); });
    int stoppedBy = WaitForTransfer(job, stopSignals);
    worker.join();

    int status = 0;
    const int32_t result = job.result.load();
    if (stoppedBy && (result == kDownloadStopped || !haveFile)) {
        CliError(DownloadErrorMessage(kDownloadStopped, 1));
    } else if (result == kDownloadFileError) {
        CliError("le fichier " + (haveFile ? file : destination) + " ne peut être créé (" +
                 CliFileReason(job.systemError.load()) + ").");
        status = 1;
    } else if (result != kDownloadOk) {
        CliError(DownloadErrorMessage(result, 1));
        status = 1;
    } else if (!haveFile) {
        if (!CopyToStdout(destination)) {
            CliError("la sortie standard ne peut être écrite (" + CliFileReason(errno) + ").");
            status = 1;
        }
    } else {
        std::printf("Fichier enregistré : %s (%lld octets)\n", file.c_str(),
                    static_cast<long long>(job.received.load()));
    }
    if (result == kDownloadOk && job.url != url)
        std::fprintf(stderr, "Redirigé vers : %s\n", job.url.c_str());
    if (!scratch.empty()) {
        std::error_code error;
        fs::remove_all(scratch, error);
    }
    if (!stoppedBy) stoppedBy = PendingStopSignal(stopSignals);
    if (stoppedBy) status = 128 + stoppedBy; // as the shell reports a command ended by that signal
    return status;
}

CliCommand fetchCommand("fetch", kUsage, Fetch);

} // namespace
