// navikit-cli fetch: downloads one address with the program's own client, through the proxy of the
// configuration file, for users and support checking what the program sees.
#include "cli.h"

#include "includes/include_download.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "platform/os/os.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char *kUsage =
    "fetch URL [-o FICHIER] : télécharge une adresse http:// avec le client du programme "
    "(proxy de la configuration) ; sans -o, affiche le texte reçu";

int FetchUsage() {
    std::fprintf(stderr, "Utilisation : navikit-cli %s\n", kUsage);
    return 2;
}

// Progress on the terminal while the worker runs, as the progress windows show it.
void ShowProgress(const DownloadJob &job) {
    bool terminal = ::isatty(STDERR_FILENO);
    while (!job.done.load()) {
        if (terminal && job.received.load() > 0) {
            if (job.total.load() > 0)
                std::fprintf(stderr, "\r%3d %% - %lld octets - %d Ko/s - %d s restantes   ",
                             job.percent.load(), static_cast<long long>(job.received.load()),
                             job.speed.load(), job.remaining.load());
            else
                std::fprintf(stderr, "\r%lld octets - %d Ko/s   ",
                             static_cast<long long>(job.received.load()), job.speed.load());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (terminal && job.received.load() > 0) std::fprintf(stderr, "\n");
}

int Fetch(const std::vector<std::string> &args) {
    std::string url, file;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::printf("Utilisation : navikit-cli %s\n", kUsage);
            return 0;
        }
        if (args[i] == "-o") {
            if (i + 1 >= args.size() || !file.empty()) return FetchUsage();
            file = args[++i];
        } else if (url.empty()) {
            url = args[i];
        } else {
            return FetchUsage();
        }
    }
    if (url.empty()) return FetchUsage();

    if (Shell().workFolder.empty()) Shell().workFolder = os::SpecialFolderPath(os::kFolderPersonal);
    ReadConfiguration(ConfigurationPath()); // no file: defaults, no proxy
    if (CurrentProxy().useProxy)
        std::fprintf(stderr, "Proxy : %s:%d\n", CurrentProxy().proxyServer.c_str(), CurrentProxy().proxyPort);

    DownloadJob job;
    job.url = url;
    job.file = file;
    job.toMemory = file.empty() ? 1 : 0;
    std::thread worker([&job] { DownloadUrl(job); });
    ShowProgress(job);
    worker.join();

    int32_t result = job.result.load();
    if (result != kDownloadOk) {
        std::fprintf(stderr, "Erreur : %s\n", DownloadErrorMessage(result, 1).c_str());
        return 1;
    }
    if (job.toMemory) {
        std::fwrite(job.text.data(), 1, job.text.size(), stdout);
    } else {
        std::printf("Fichier enregistré : %s (%lld octets)\n", file.c_str(),
                    static_cast<long long>(job.received.load()));
    }
    if (job.url != url) std::fprintf(stderr, "Redirigé vers : %s\n", job.url.c_str());
    return 0;
}

CliCommand fetchCommand("fetch", kUsage, Fetch);

} // namespace
