// Self-update through a Debian package.
#include "includes/include_update.h"

#include "includes/include_connect.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_download.h"
#include "includes/include_error.h"
#include "includes/include_filecopier.h"
#include "includes/include_message.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "platform/os/os.h"
#include "platform/os/os_io.h"
#include "platform/os/os_library.h"
#include "platform/os/os_package.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// The window is 561 by 250 and holds a 551 by 245 picture placed at 5,5, so the picture leaves a
// 5-pixel margin on the left and top; the centring offsets in OpenUpdateWindow are near half of
// the window size.
constexpr int kWindowWidth = 561;
constexpr int kWindowHeight = 250;
constexpr int kPictureWidth = 551;
constexpr int kPictureHeight = 245;
constexpr ui::Colour kBackground = ui::RGB(86, 177, 246);
constexpr ui::Colour kWhite = ui::RGB(255, 255, 255);
constexpr ui::Colour kBlack = ui::RGB(0, 0, 0);
constexpr ui::Colour kYellow = ui::RGB(255, 255, 0);
constexpr ui::Colour kRed = ui::RGB(255, 0, 0);
// Taskbar progress states passed to SetTaskbarProgressState: normal while the window is open,
// error after a failure, none once the window is closed.
constexpr int kTaskbarNone = 0, kTaskbarNormal = 2, kTaskbarError = 4;

// Shown at 0 % from the moment the window opens until UpdateWindowTurn draws the first progress
// line.
constexpr const char *kFirstStatus = "Veuillez patienter, Téléchargement de la mise à jour en cours";
constexpr const char *kWarning =
    "Attention :  Bien que testé  par nos soins, l'utilisation de tout ce programme ce "
    "fait à vos risques et périls.";

// The running download: its job belongs to the window and is freed once the thread has ended.
struct Transfer {
    // Owned here so that it outlives the worker; the worker only holds a raw pointer to it, which
    // is why it may be freed only after the join in StopTransfer.
    std::unique_ptr<DownloadJob> job;
    std::thread worker;
    std::chrono::steady_clock::time_point started;
    // -1 matches no real percent, so the first turn of UpdateWindowTurn always draws the progress
    // line.
    int drawnPercent = -1;
    std::string drawnElapsed;
    // Set once OnDownloadEnded has run, so a finished job is handled only once even though
    // UpdateWindowTurn keeps being called.
    bool ended = false;
};

Transfer &CurrentTransfer() {
    static Transfer transfer;
    return transfer;
}

// Stop is requested before the join so the join does not wait for the whole download; the reset
// comes after the join because assigning over a joinable std::thread ends the program.
void StopTransfer() {
    Transfer &transfer = CurrentTransfer();
    if (transfer.job) transfer.job->RequestStop();
    if (transfer.worker.joinable()) transfer.worker.join();
    transfer = Transfer{};
}

// Accepts only 64 lowercase hex digits; ParseVersionText lowercases the value before this check,
// so uppercase checksums in the file still pass.
bool IsSha256(const std::string &text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Digits, ASCII letters, dot, underscore and hyphen: the only characters a version may hold, since
// it becomes part of the installer's file name.
bool IsVersionCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' ||
           c == '_' || c == '-';
}

// Always returns at least one field: empty text gives one empty field, and "1..2" with '.' gives
// "1", "" and "2", the empty one counting as 0.
std::vector<std::string> SplitFields(const std::string &text, char separator) {
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == separator)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

// Reads leading digits only, so "12rc" gives 12 and "rc1" gives 0; a value that would pass the
// uint64_t maximum stops at that maximum instead of wrapping.
uint64_t FieldValue(const std::string &field) {
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    uint64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') break;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Checks value * 10 + digit <= max without computing it, since that product could already
        // overflow.
        if (value > (kMax - digit) / 10) return kMax;
        value = value * 10 + digit;
    }
    return value;
}

// A black copy one pixel down and right, then the text in its colour over it, so light text stays
// readable on the blue background.
void ShadowText(ui::Canvas &canvas, int x, int y, const std::string &text, ui::Colour colour) {
    canvas.DrawText(x + 1, y + 1, text, kBlack);
    canvas.DrawText(x, y, text, colour);
}

// Lines that fit the width, broken between words.
void DrawWrapped(ui::Canvas &canvas, int x, int y, int width, const std::string &text, ui::Colour colour) {
    std::string line;
    size_t start = 0;
    while (start < text.size()) {
        // Each space ends a word; two spaces in a row give an empty word, which adds one more
        // space to the line.
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        const std::string longer = line.empty() ? word : line + " " + word;
        // A word is never broken: a single word wider than the width still goes on its own line,
        // because an empty line always takes the next word.
        if (!line.empty() && canvas.TextWidth(longer) > width) {
            ShadowText(canvas, x, y, line, colour);
            y += canvas.TextHeight(line);
            line = word;
        } else {
            line = longer;
        }
        // After the last word end equals the size, so start passes it and the loop ends.
        start = end + 1;
    }
    if (!line.empty()) ShadowText(canvas, x, y, line, colour);
}

void DrawUpdater() {
    UpdateState &state = Updater();
    // No image before OpenUpdateWindow has created one, or after CloseUpdateWindow has reset it to
    // -1; nothing is drawn then.
    if (state.image < 0) return;
    {
        // The canvas lives only in this block, so drawing is over before the image is given to the
        // gadget below.
        ui::Canvas canvas(state.image);
        if (!canvas.Ok()) return;
        canvas.Clear(kBackground);
        const int logo = ProgramPicture("logo_navikit");
        if (logo >= 0) canvas.DrawImage(logo, 10, 10);
        canvas.SetFont(kFontTitle);
        ShadowText(canvas, 200, 20, "NaviKit Updater", kWhite);
        canvas.SetFont(kFontDefault);
        const std::string version = std::string("Ver: ") + kProgramVersion;
        ShadowText(canvas, kPictureWidth - 10 - canvas.TextWidth(version), 24, version, kWhite);
        canvas.SetFont(kFontButton);
        ShadowText(canvas, 10, 118, state.status, kYellow);
        if (!state.errorText.empty()) ShadowText(canvas, 10, 142, state.errorText, kRed);
        if (!state.notice.empty()) {
            canvas.SetFont(kFontSmall);
            // The notice starts just below the error line when there is one, and each of its lines
            // takes 14 pixels.
            int y = state.errorText.empty() ? 140 : 156;
            std::istringstream lines(state.notice);
            for (std::string line; std::getline(lines, line); y += 14)
                ShadowText(canvas, 10, y, line, kWhite);
        }
        DrawProgressBar(canvas, 0, 172, kPictureWidth, 24, state.percent, 100);
        canvas.SetFont(kFontSmall);
        DrawWrapped(canvas, 10, 206, kPictureWidth - 20, kWarning, kWhite);
    }
    ui::SetGadgetImage(state.picture, state.image);
    SetTaskbarProgressValue(kMainWindow, static_cast<uint64_t>(state.percent), 100);
}

// Clears any error line, so a status drawn after a failure hides the earlier error text; percent
// is kept between 0 and 100 for the bar and the taskbar.
void ShowStatus(const std::string &status, int percent) {
    Updater().status = status;
    Updater().errorText.clear();
    Updater().percent = std::clamp(percent, 0, 100);
    DrawUpdater();
}

// Marks the state as failed and turns the taskbar to its error state with a full bar, so the
// failure shows even with the window hidden.
void ShowFailure(const std::string &status, const std::string &errorText) {
    UpdateState &state = Updater();
    state.status = status;
    state.errorText = errorText;
    state.failed = true;
    DrawUpdater();
    SetTaskbarProgressState(kMainWindow, kTaskbarError);
    SetTaskbarProgressValue(kMainWindow, 100, 100);
}

// After a successful hand-over the session's settings (installer history included) are kept, then
// the program ends so that the package installer can replace it.
[[noreturn]] void EndForInstaller() {
    // The workers stop and the configuration is written before the exit, so nothing of the session
    // is lost when the installer replaces the program.
    StopSiteWorkers();
    WriteConfiguration(ConfigurationPath());
    Shell().quitRequested = true;
    ExitProgram();
}

void OnDownloadEnded() {
    Transfer &transfer = CurrentTransfer();
    transfer.ended = true;
    // The worker has already finished, as done is set; the join frees the thread and makes its
    // result safe to read.
    if (transfer.worker.joinable()) transfer.worker.join();
    const int32_t result = transfer.job->result.load();
    if (result != kDownloadOk) {
        ShowFailure("Erreur de Téléchargement de la mise à jour...", DownloadErrorMessage(result, 1));
        return;
    }
    ShowStatus("Téléchargement terminer...", 100);
    WaitSeconds(2);
    ShowStatus("Installation de la mise a jour...", 100);
    WaitSeconds(2);
    // On success the program ends here; when the hand-over fails the failure stays on screen and
    // the window remains open.
    if (HandOverPackage(Updater().installerPath)) EndForInstaller();
}

} // namespace

UpdateState &Updater() {
    static UpdateState state;
    return state;
}

// Closing first stops the download and removes an unused package, so the fresh state does not
// leave a running thread or file behind.
void ResetUpdater() {
    CloseUpdateWindow();
    Updater() = UpdateState{};
}

bool ParseVersionText(const std::string &text, VersionRecord &record) {
    static const struct {
        const char *tag;
        std::string VersionRecord::*field;
    } kTags[] = {{"[DAT] ", &VersionRecord::date},       {"[VER] ", &VersionRecord::version},
                 {"[IMP] ", &VersionRecord::importance}, {"[COM] ", &VersionRecord::comment},
                 {"[DW1] ", &VersionRecord::download1},  {"[DW2] ", &VersionRecord::download2}};
    // Counts of each tag, so that a file with a tag missing and another repeated, six lines in
    // all, is still refused.
    int seen[std::size(kTags)] = {};
    int checksums = 0;
    // Cleared because the record may be reused, and a file without a [SHA] line must not keep an
    // older checksum.
    record.sha256.clear();
    std::istringstream in(os::AnsiToUtf8(text));
    for (std::string line; std::getline(in, line);) {
        // Files with CRLF line ends would otherwise keep a carriage return at the end of each
        // value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Optional, so that version files written before it still read.
        if (line.compare(0, 6, "[SHA] ") == 0) {
            record.sha256 = AsciiLower(line.substr(6));
            ++checksums;
        }
        for (size_t t = 0; t < std::size(kTags); ++t) {
            if (line.compare(0, 6, kTags[t].tag) != 0) continue;
            record.*kTags[t].field = line.substr(6);
            ++seen[t];
        }
    }
    // A missing tag cannot be made up for by a repeated one.
    for (int count : seen)
        if (count != 1) return false;
    // At most one checksum, and when present it must be 64 hex digits; with none the package is
    // later checked without a checksum.
    if (checksums > 1 || (checksums == 1 && !IsSha256(record.sha256))) return false;
    // The version becomes part of a file name.
    return !record.version.empty() &&
           std::all_of(record.version.begin(), record.version.end(), IsVersionCharacter);
}

bool ReadVersionFile(const std::string &path) {
    std::string text;
    if (!os::ReadWholeFile(path, text)) return false;
    VersionRecord record;
    if (!ParseVersionText(text, record)) return false;
    Updater().latest = record;
    return true;
}

// Compares field by field as numbers, a missing field counting as 0: "1.10" against "1.9" gives 10
// > 9, so true; "1.0" against "1" is equal, so false.
bool CompareVersions(const std::string &a, const std::string &b, char separator) {
    const std::vector<std::string> left = SplitFields(a, separator), right = SplitFields(b, separator);
    const size_t count = std::max(left.size(), right.size());
    for (size_t i = 0; i < count; ++i) {
        const uint64_t x = i < left.size() ? FieldValue(left[i]) : 0;
        const uint64_t y = i < right.size() ? FieldValue(right[i]) : 0;
        if (x != y) return x > y;
    }
    return false;
}

bool IsNewerRelease(const VersionRecord &record) {
    // A later date on the same or an older version would offer a reinstall or a downgrade: the
    // version alone decides, in the order the package installer uses.
    return os::DebianVersionNewer(record.version, kProgramVersion);
}

// Returns true only when a newer release was found and announced; interactive mode adds messages
// for errors and for being up to date.
bool CheckForUpdate(bool interactive) {
    const std::string local = Shell().workFolder + "navikit/temps/" + kVersionFileName;
    DownloadJob job;
    job.url = ServiceUrl(Service::Studio, kVersionFilePath);
    job.file = local;
    // The transfer runs beside a watch that stops it once it grows past any version file.
    std::thread transfer([&job] { DownloadUrl(job); });
    bool tooLong = false;
    while (job.done.load() == 0) {
        // Both the bytes received and the announced size are watched, so an oversized file is
        // refused even before it arrives.
        if (job.received.load() > kVersionFileCap || job.total.load() > kVersionFileCap) {
            tooLong = true;
            job.RequestStop();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    transfer.join();
    const int32_t result = job.result.load();
    bool announced = false;
    if (tooLong) {
        os::RemoveFile(local);
        if (interactive) ShowError("Erreur de chargement du fichier de vérification de mise à jour.");
    } else if (result != kDownloadOk) {
        if (interactive) DownloadErrorMessage(result, 0);
    } else if (!ReadVersionFile(local)) {
        if (interactive) ShowError("Erreur de chargement du fichier de vérification de mise à jour.");
    } else if (IsNewerRelease(Updater().latest)) {
        NotificationRequest request;
        request.kind = kNotifyUpdate;
        ShowNotification(request);
        announced = true;
    } else if (interactive) {
        ShowInfo("Votre version de la navi-kit est actuellement à jour.");
    }
    // The version file is only needed while parsing, so it is removed whatever the outcome.
    os::RemoveFile(local);
    return announced;
}

// For version "2.1.0" this gives the work folder plus "navikit/temps/geomundo-navikit_v2.1.0.deb";
// the parser's character rule keeps the name a plain file name.
std::string InstallerPath(const std::string &version) {
    return Shell().workFolder + "navikit/temps/geomundo-navikit_v" + AsciiLower(version) + ".deb";
}

// Checks in a fixed order and returns the first that fails: package name, the announced version,
// newer than the running one, architecture, then the checksum when the version file gave one.
PackageCheck CheckPackage(const std::string &path, const VersionRecord &announced) {
    if (os::DebianPackageField(path, "Package") != kPackageName) return PackageCheck::NotOurs;
    const std::string version = os::DebianPackageField(path, "Version");
    if (version.empty() || version != announced.version) return PackageCheck::NotTheAnnouncedVersion;
    if (!os::DebianVersionNewer(version, kProgramVersion)) return PackageCheck::NotNewer;
    const std::string architecture = os::DebianPackageField(path, "Architecture");
    if (architecture != "all" && architecture != os::DebianArchitecture())
        return PackageCheck::OtherArchitecture;
    if (!announced.sha256.empty() && os::FileSha256(path) != announced.sha256)
        return PackageCheck::WrongChecksum;
    return PackageCheck::Ok;
}

bool IsPackageInstaller(const std::string &desktopId) {
    // Installers that open a local package; an archive viewer also claims the type, to show its files.
    static const char *const kKnown[] = {"gdebi.desktop",
                                         "gdebi-kde.desktop",
                                         "org.gnome.Software.desktop",
                                         "gnome-software-local-file.desktop",
                                         "gnome-software-local-file-packagekit.desktop",
                                         "gnome-software-local-file-apt.desktop",
                                         "org.kde.discover.desktop",
                                         "org.kde.discover.urlhandler.desktop",
                                         "qapt-deb-installer.desktop",
                                         "apper_installer.desktop",
                                         "deepin-deb-installer.desktop"};
    if (desktopId.empty()) return false;
    for (const char *known : kKnown)
        if (desktopId == known) return true;
    // Wrapped in semicolons so only a whole entry matches: "System;PackageManager" becomes
    // ";System;PackageManager;" and matches, while "PackageManagerTools" does not.
    const std::string categories = ";" + os::DesktopEntryValue(desktopId, "Categories") + ";";
    return categories.find(";PackageManager;") != std::string::npos;
}

namespace {

// The text shown under the error status when a package is refused; each one says the file was
// deleted, as HandOverPackage removes it before showing this.
std::string RefusalText(PackageCheck check) {
    switch (check) {
    case PackageCheck::NotOurs:
        return "Le fichier reçu n'est pas un paquet de la Navi-Kit : il a été supprimé.";
    case PackageCheck::NotTheAnnouncedVersion:
        return "Le paquet reçu n'est pas la version annoncée : il a été supprimé.";
    case PackageCheck::NotNewer:
        return "Le paquet reçu n'est pas plus récent que cette version : il a été supprimé.";
    case PackageCheck::OtherArchitecture:
        return "Le paquet reçu n'est pas fait pour cet ordinateur : il a été supprimé.";
    case PackageCheck::WrongChecksum:
        return "Le fichier reçu est abîmé (somme de contrôle fausse) : il a été supprimé.";
    case PackageCheck::Ok:
        break;
    }
    return "";
}

// The path as a shell word: quoted when it holds anything but plain characters.
std::string ShellWord(const std::string &path) {
    const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
        return IsVersionCharacter(c) || c == '/' || c == '+' || c == ',' || c == ':' || c == '@';
    });
    if (plain) return path;
    // Inside single quotes only a quote needs care: each one closes the quote, adds an escaped
    // quote and reopens it, so "/tmp/l'a.deb" gives '/tmp/l'\''a.deb'.
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The package stays for the user, with the command that installs it.
void KeepForInstallationByHand(const std::string &path, const std::string &status,
                               const std::string &errorText) {
    UpdateState &state = Updater();
    // Set so that CloseUpdateWindow leaves the file in place for the command shown in the notice.
    state.packageKept = true;
    state.notice = "Paquet : " + path + "\nCommande : sudo apt install " + ShellWord(path);
    ShowFailure(status, errorText);
}

} // namespace

bool HandOverPackage(const std::string &path) {
    // dpkg-deb, dpkg and sha256sum run on a worker: the window keeps answering meanwhile.
    const VersionRecord announced = Updater().latest;
    // The worker writes check before setting this flag, and check is read only after the join, so
    // the main thread sees the final value.
    std::atomic<bool> checked{false};
    PackageCheck check = PackageCheck::NotOurs;
    std::thread worker([&] {
        check = CheckPackage(path, announced);
        checked.store(true);
    });
    // Waits in 20 ms steps through WaitSeconds rather than blocking on the join.
    while (!checked.load())
        WaitSeconds(0.02);
    worker.join();
    if (check != PackageCheck::Ok) {
        // A refused package is deleted at once, so it cannot be opened by hand or found on a later
        // run.
        os::RemoveFile(path);
        ShowFailure("Erreur d'installation de la mise à jour...", RefusalText(check));
        return false;
    }
    // Only a package installer: an archive viewer would show the files and the next start would
    // announce the same version again.
    if (!IsPackageInstaller(os::MimeHandler(kPackageMediaType))) {
        KeepForInstallationByHand(
            path, "Pas d'installateur de paquets : installez la mise à jour dans un terminal.", "");
        return false;
    }
    // A downloaded file is never run: without execute rights the launcher hands it to the opener.
    const bool locked = os::RemoveExecutePermission(path);
    // The opener Launch uses, called directly: Launch cannot tell whether the hand-over started,
    // and the program must end only when it did.
    if (!locked || !os::ShellOpen(path, "", "")) {
        KeepForInstallationByHand(path, "Erreur d'installation de la mise à jour...",
                                  "L'installateur de paquets n'a pas pu être lancé.");
        return false;
    }
    // Marks the file as handed over, so CloseUpdateWindow does not delete it while the installer
    // may still be reading it.
    Updater().handedOver = true;
    return true;
}

// Returns false, with nothing opened, when the version file gave no download address or an updater
// window is already open; the first address is preferred to the second.
bool OpenUpdateWindow() {
    UpdateState &state = Updater();
    const VersionRecord &latest = state.latest;
    if (latest.download1.empty() && latest.download2.empty()) return false;
    if (state.window >= 0) return false; // one updater at a time
    const std::string address = !latest.download1.empty() ? latest.download1 : latest.download2;
    const int centreX = ui::WindowX(kMainWindow) + ui::WindowOuterWidth(kMainWindow) / 2;
    const int centreY = ui::WindowY(kMainWindow) + ui::WindowOuterHeight(kMainWindow) / 2;
    // Remembered so the caller's gadget list is restored after the picture gadget is created in
    // the new window, on failure too.
    const int previous = ui::CurrentGadgetList();
    // Disabled before the window opens: disabling the parent later would disable its child too.
    ui::DisableWindow(kMainWindow, true);
    state.window =
        ui::OpenWindow(ui::Any, centreX - 280, centreY - 125, kWindowWidth, kWindowHeight,
                       std::string(kApplicationTitle) + " [Updater]", ui::kWindowSystemMenu, kMainWindow);
    if (state.window < 0) {
        ui::DisableWindow(kMainWindow, false);
        if (previous >= 0) ui::UseGadgetList(previous);
        return false;
    }
    ui::SetWindowColor(state.window, kBackground);
    state.image = ui::CreateImage(ui::Any, kPictureWidth, kPictureHeight, kBackground);
    ui::UseGadgetList(state.window);
    state.picture = ui::ImageGadget(ui::Any, 5, 5, kPictureWidth, kPictureHeight, state.image);
    if (previous >= 0) ui::UseGadgetList(previous);
    SetTaskbarProgressState(kMainWindow, kTaskbarNormal);
    // Reset for each new window so that flags from an earlier run do not keep or hand over this
    // package.
    state.installerPath = InstallerPath(latest.version);
    state.failed = false;
    state.handedOver = false;
    state.packageKept = false;
    state.notice.clear();
    ShowStatus(kFirstStatus, 0);

    Transfer &transfer = CurrentTransfer();
    // Ends any earlier transfer and its thread before the job is replaced; transfer is the same
    // object StopTransfer resets, so the reference stays valid.
    StopTransfer();
    transfer.job = std::make_unique<DownloadJob>();
    transfer.job->url = address;
    transfer.job->file = state.installerPath;
    transfer.started = std::chrono::steady_clock::now();
    DownloadJob *job = transfer.job.get();
    // The thread gets the raw pointer; the job stays owned by transfer.job until StopTransfer has
    // joined the thread.
    transfer.worker = std::thread([job] { DownloadUrl(*job); });
    return true;
}

// One turn of the updater's loop: it waits up to 50 ms for an event, then redraws progress or
// finishes the download; it returns false once the window is gone.
bool UpdateWindowTurn() {
    UpdateState &state = Updater();
    if (state.window < 0) return false;
    const int event = ui::WaitWindowEvent(50);
    if (event == ui::kEventCloseWindow && ui::EventWindow() == state.window) {
        CloseUpdateWindow();
        return false;
    }
    // The pop-ups keep expiring (and answer clicks) while this window has the hand.
    HandlePopupEvent(event, event ? ui::EventType() : 0, event ? ui::EventWindow() : -1,
                     event ? ui::EventGadget() : -1);
    Transfer &transfer = CurrentTransfer();
    if (!transfer.job || transfer.ended) return true;
    if (transfer.job->done.load() == 0) {
        const int percent = std::min(100, transfer.job->percent.load());
        const std::string elapsed = ElapsedText(SecondsSince(transfer.started));
        // Redraws only when the shown percent or elapsed text changes, not on every 50 ms turn.
        if (percent != transfer.drawnPercent || elapsed != transfer.drawnElapsed) {
            transfer.drawnPercent = percent;
            transfer.drawnElapsed = elapsed;
            const std::string speed = std::to_string(transfer.job->speed.load());
            ShowStatus("Temps écouler: " + elapsed + " (" + speed + " Kb/s) - Reste " +
                           ElapsedText(transfer.job->remaining.load()),
                       percent);
        }
        return true;
    }
    OnDownloadEnded();
    // After a failure the window stays open and the loop goes on until the user closes it.
    return Updater().window >= 0;
}

void CloseUpdateWindow() {
    UpdateState &state = Updater();
    StopTransfer();
    // The package is deleted unless it was handed to the installer or kept for installing by hand.
    if (!state.installerPath.empty() && !state.handedOver && !state.packageKept) {
        os::RemoveFile(state.installerPath);
    }
    if (state.window >= 0 && ui::IsWindow(state.window)) ui::CloseWindow(state.window);
    if (state.image >= 0 && ui::IsImage(state.image)) ui::FreeImage(state.image);
    // The ids go back to -1, the value DrawUpdater, OpenUpdateWindow and UpdateWindowTurn test for
    // "no window".
    state.window = state.picture = state.image = -1;
    if (ui::IsWindow(kMainWindow)) {
        ui::DisableWindow(kMainWindow, false);
        ui::SetActiveWindow(kMainWindow);
    }
    SetTaskbarProgressState(kMainWindow, kTaskbarNone);
}

void RunUpdate() {
    // Runs the window as a modal loop: control comes back only once it is closed, unless a
    // successful hand-over ends the program first.
    if (!OpenUpdateWindow()) return;
    while (UpdateWindowTurn()) {
    }
}
