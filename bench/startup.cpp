// Start-up: time from process start to the logged-out screen drawn, against a local stand-in site,
// compared with a bare Qt Widgets window of the same size shown by the same harness. Both are
// children of this harness, started the same way; each reports the monotonic clock once its window
// has been painted. Runs under the offscreen platform, so no display is needed.
#include "includes/include_design_zlmenu.h"
#include "includes/include_system.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int NaviKitMain(int argc, char **argv);

namespace {

long long MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ReportDrawn() {
    std::printf("DRAWN %lld\n", MonotonicNs());
    std::fflush(stdout);
}

// ---- children -------------------------------------------------------------------------------

class BareWindow : public QWidget {
  protected:
    void paintEvent(QPaintEvent *) override {
        // Reported once the paint is done, from the next turn of the loop.
        QTimer::singleShot(0, [] {
            ReportDrawn();
            std::_Exit(0);
        });
    }
};

int RunBare(int argc, char **argv) {
    QApplication app(argc, argv);
    BareWindow window;
    window.resize(800, 610);
    window.setWindowTitle("fenêtre nue");
    window.show();
    return app.exec();
}

// Watches the program's paints: the first paint of its main window once the logged-out screen has
// been drawn (first loop turn) is the moment the user sees it.
class DrawnWatcher : public QObject {
  protected:
    bool eventFilter(QObject *object, QEvent *event) override {
        if (event->type() != QEvent::Paint || reported_ || !Ui().pageDrawn || Ui().loggedIn) return false;
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget || widget->window()->windowTitle() != QString::fromUtf8(kApplicationTitle) ||
            !widget->window()->isVisible() || widget->window()->width() < 700)
            return false;
        reported_ = true;
        QTimer::singleShot(0, [] {
            ReportDrawn();
            ExitProgram(0); // releases the instance files
        });
        return false;
    }

  private:
    bool reported_ = false;
};

void InstallDrawnWatcher() {
    if (std::getenv("NAVIKIT_BENCH_WATCH")) qApp->installEventFilter(new DrawnWatcher);
}
Q_COREAPP_STARTUP_FUNCTION(InstallDrawnWatcher)

// ---- harness ---------------------------------------------------------------------------------

std::string Folder(const std::string &path) {
    return std::filesystem::path(path).parent_path().string();
}

// Runs this program with `mode` and the environment set; milliseconds from the fork to its report,
// or -1 when it reported nothing.
double TimeChild(const char *mode) {
    int out[2];
    if (pipe(out) != 0) return -1;
    const long long start = MonotonicNs();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl("/proc/self/exe", "bench_startup", mode, "/noabout", "/noupdate", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const size_t at = text.find("DRAWN ");
    if (at == std::string::npos) {
        std::fprintf(stderr, "%s : aucune fenêtre dessinée\n%s", mode, text.c_str());
        return -1;
    }
    return static_cast<double>(std::atoll(text.c_str() + at + 6) - start) / 1e6;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int RunHarness() {
    // This program lies in <build>/bench/, beside which the stand-in site is built.
    const std::string build = Folder(Folder(std::filesystem::read_symlink("/proc/self/exe").string()));
    char pattern[] = "/tmp/navikit-bench-startup-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string home = pattern;
    std::filesystem::create_directories(home + "/Documents");
    std::filesystem::create_directories(home + "/config");

    // The stand-in site on a free local port; its first line is its address.
    int out[2];
    if (pipe(out) != 0) return 1;
    const pid_t site = fork();
    if (site == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const std::string program = build + "/navikit-site";
        execl(program.c_str(), program.c_str(), "0", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string address;
    for (char c; read(out[0], &c, 1) == 1 && c != '\n';)
        address += c;
    if (address.empty()) {
        std::fprintf(stderr, "navikit-site ne démarre pas (%s/navikit-site)\n", build.c_str());
        return 1;
    }

    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_LOGGING_RULES", "default.warning=false", 1); // the offscreen platform's chatter
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    setenv("TMPDIR", home.c_str(), 1); // the instance files go with the home
    setenv("NAVIKIT_SERVICES", address.c_str(), 1);
    setenv("NAVIKIT_DRIVES", "", 1);
    setenv("NAVIKIT_OPENER", "true", 1);
    setenv("NAVIKIT_INSTANCE", ("bench-startup-" + std::to_string(getpid())).c_str(), 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);

    constexpr int kRuns = 5;
    std::vector<double> program, bare;
    TimeChild("--navikit"); // warms the disk cache for both
    TimeChild("--bare");
    for (int i = 0; i < kRuns; ++i) {
        program.push_back(TimeChild("--navikit"));
        bare.push_back(TimeChild("--bare"));
    }
    kill(site, SIGTERM);
    waitpid(site, nullptr, 0);
    close(out[0]);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    if (*std::min_element(program.begin(), program.end()) < 0 ||
        *std::min_element(bare.begin(), bare.end()) < 0)
        return 1;

    const double programMs = Median(program), bareMs = Median(bare);
    const double ratio = programMs / bareMs;
    std::printf("Démarrage jusqu'à l'écran de connexion dessiné : navikit %.1f ms, fenêtre Qt nue %.1f ms "
                "(médianes de %d) : %.2f× (cible ≤ 10× : %s)\n",
                programMs, bareMs, kRuns, ratio, ratio <= 10.0 ? "OK" : "DÉPASSÉE");
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--bare") return RunBare(argc, argv);
    if (mode == "--navikit") {
        setenv("NAVIKIT_BENCH_WATCH", "1", 1);
        // The program sees its own arguments only, as when it is started by itself.
        argv[1] = argv[0];
        return NaviKitMain(argc - 1, argv + 1);
    }
    return RunHarness();
}
