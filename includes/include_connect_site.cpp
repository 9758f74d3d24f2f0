// Community services: service hosts, the loads from the site, login, identity call, start-up steps
// and the polling workers.
#include "includes/include_connect.h"

#include "includes/include_download.h"
#include "includes/include_error.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "platform/os/os.h"
#include "platform/ui/ui.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

namespace {

// Registry key under HKEY_LOCAL_MACHINE that holds the four host values and SiteRetryPauseMs, read
// by ServiceAddress and SiteRetryPauseMs.
constexpr const char *kServicesKey = "SOFTWARE\\Geomundo\\NaviKit";
constexpr int kDefaultRetryPauseMs = 15000;

// One background fetch: the thread, its finished flag and the jobs it ran. The main thread reads the
// jobs only after the flag is set, then joins. Dropping a worker stops its transfers and waits.
struct SiteWorker {
    std::thread thread;
    std::atomic<bool> finished{false};
    // Set by StartFetch before the thread is created, so the thread's reads of it see the value.
    int kind = 0; // what the bodies are, see ApplyWorker
    DownloadJob jobs[2];
    // One flag per job, true when the body counts as an answer; the thread writes both before
    // setting finished, and ApplyWorker reads them only after that.
    bool fetched[2] = {false, false};

    // A worker whose thread has ended but has not yet been collected no longer counts as running,
    // although its pointer is still held.
    bool Running() const { return thread.joinable() && !finished.load(); }
    // Both jobs are asked to stop before the join, so dropping a worker in mid-transfer need not
    // wait for the whole download to finish.
    ~SiteWorker() {
        jobs[0].RequestStop();
        jobs[1].RequestStop();
        if (thread.joinable()) thread.join();
    }
};

// Holds at most one forum-side worker (forum status or private messages, taking turns) and one
// zone worker at a time.
struct ConnectWorkers {
    std::unique_ptr<SiteWorker> forum;
    std::unique_ptr<SiteWorker> zone;
    // Cycles 1, 2 and then a third turn that resets it to 0 without fetching. Each poll kind
    // therefore runs on every third turn that finds no worker out, which is every 30 s at the 10 s
    // timer.
    int forumStep = 0;
    bool watchTopics = false; // notification switches as they were when the poll started
    bool watchMembers = false;
};

// Used only from the functions of this file; the worker threads touch only their own SiteWorker
// record.
ConnectWorkers workers;

enum WorkerKind { kForumStatus = 1, kPrivateMessages = 2, kDangerZones = 3 };

// The private-message poll's answer is empty when nobody wrote: a completed request with no body
// (none at all, or Content-Length: 0) is an answer too, not a failure.
bool IsEmptyAnswer(int32_t result) {
    return result == kDownloadEmptyBody || result == kDownloadZeroLength;
}

// Synchronous fetch on the caller's thread. Any nonzero download result, the empty-body results
// included, counts as a failure, and body is left untouched.
bool FetchText(const std::string &url, std::string &body) {
    DownloadJob job;
    job.url = url;
    job.toMemory = 1;
    if (DownloadUrl(job) != 0) return false;
    body = job.text;
    return true;
}

// Starts a fetch of one or two addresses on a fresh worker.
std::unique_ptr<SiteWorker> StartFetch(int kind, std::vector<std::string> urls) {
    auto worker = std::make_unique<SiteWorker>();
    worker->kind = kind;
    // The lambda captures a raw pointer because the unique_ptr moves to the caller. The SiteWorker
    // object keeps its address, and its destructor joins the thread, so the object outlives the
    // thread.
    SiteWorker *record = worker.get();
    // Any address beyond the second is ignored.
    for (size_t i = 0; i < urls.size() && i < 2; ++i) {
        worker->jobs[i].url = urls[i];
        worker->jobs[i].toMemory = 1;
    }
    const size_t count = std::min<size_t>(urls.size(), 2);
    try {
        worker->thread = std::thread([record, count] {
            for (size_t i = 0; i < count; ++i) {
                const int32_t result = DownloadUrl(record->jobs[i]);
                // For the private-message kind an empty body still counts as fetched, so the empty
                // answer reaches ParsePrivateMessages.
                record->fetched[i] =
                    result == kDownloadOk || (record->kind == kPrivateMessages && IsEmptyAnswer(result));
            }
            // Set only after every job has returned, so the main thread sees complete jobs once it
            // reads the flag.
            record->finished = true;
        });
    } catch (const std::system_error &) {
        return nullptr; // no thread to spare: this poll is skipped, the next timer turn tries again
    }
    return worker;
}

// Applies what a finished worker brought back, on the main thread.
void ApplyWorker(SiteWorker &worker) {
    SiteData &site = Site();
    switch (worker.kind) {
    case kForumStatus:
        if (worker.fetched[0])
            ParseForumStatus(site, worker.jobs[0].text, workers.watchTopics, workers.watchMembers);
        break;
    case kPrivateMessages:
        if (worker.fetched[0]) ParsePrivateMessages(site, worker.jobs[0].text);
        break;
    case kDangerZones:
        if (worker.fetched[0]) {
            // Must run before ParseZoneFile overwrites the dates. It runs only when the standard
            // file arrived, so a VIP-only answer updates the VIP slots without moving
            // latestZoneDate.
            RememberLatestZoneDate(site);
            ParseZoneFile(site, worker.jobs[0].text);
        }
        // The VIP file is applied whether or not the standard file arrived.
        if (worker.fetched[1]) ParseVipZoneFile(site, worker.jobs[1].text);
        break;
    default:
        break;
    }
}

void CollectWorker(std::unique_ptr<SiteWorker> &worker) {
    if (!worker || !worker->finished.load()) return;
    // finished is already set, so the join returns promptly. The reset then frees the slot so that
    // the next timer turn can start another worker.
    worker->thread.join();
    ApplyWorker(*worker);
    worker.reset();
}

std::string HostPart(const std::string &address) {
    // Cuts at the last colon, so "host:port" gives "host", and an address without a colon is
    // returned whole.
    const size_t colon = address.rfind(':');
    return colon == std::string::npos ? address : address.substr(0, colon);
}

} // namespace

void StopSiteWorkers() {
    // Destroying each worker requests a stop and joins, so this call blocks until the threads end;
    // their answers are never applied.
    workers.forum.reset();
    workers.zone.reset();
}

void ResetSiteData() {
    StopSiteWorkers();
    // Also zeroes forumStep and the captured switches, so the next poll begins with the forum
    // status.
    workers = ConnectWorkers{};
    Site() = SiteData{};
}

// --- service hosts ------------------------------------------------------------------------------

std::string ServiceAddress(Service service) {
    // A non-empty NAVIKIT_SERVICES overrides the registry for all four services; an empty one is
    // ignored.
    if (const char *shared = std::getenv("NAVIKIT_SERVICES"); shared && *shared) return shared;
    const char *value = "SiteHost";
    const char *fallback = "www.geomundo.eu";
    switch (service) {
    case Service::Site:
        break;
    case Service::Studio:
        value = "StudioHost";
        fallback = "navikit.geomundo.eu";
        break;
    case Service::Identity:
        value = "IdentityHost";
        fallback = "identity.tomtom.com";
        break;
    case Service::Ephemeris:
        value = "EphemerisHost";
        fallback = "download.tomtom.com";
        break;
    }
    const std::string configured = ReadRegistryString(RegistryRoot::LocalMachine, kServicesKey, value);
    // An empty or absent registry value falls back to the built-in host of that service.
    return configured.empty() ? fallback : configured;
}

std::string ServiceUrl(Service service, const std::string &path) {
    return "http://" + ServiceAddress(service) + path;
}

std::string SiteUrl(const std::string &path) {
    return ServiceUrl(Service::Site, path);
}

std::string SiteDomainName() {
    return HostPart(ServiceAddress(Service::Site));
}

int SiteRetryPauseMs() {
    const std::string configured =
        ReadRegistryString(RegistryRoot::LocalMachine, kServicesKey, "SiteRetryPauseMs");
    if (configured.empty()) return kDefaultRetryPauseMs;
    // The clamp keeps the pause in the range 0 to INT32_MAX: a negative value gives no pause at
    // all, and a very large one is capped.
    return static_cast<int>(std::clamp<int64_t>(NumberValue(configured), 0, INT32_MAX));
}

// --- loads --------------------------------------------------------------------------------------

bool LoadSiteConfiguration() {
    std::string body;
    // A failed fetch returns before Site() is touched; otherwise the result is whatever the parser
    // reports.
    if (!FetchText(SiteUrl(kSiteConfigPath), body)) return false;
    return ParseSiteConfiguration(Site(), body);
}

void RefreshDangerZones() {
    SiteData &site = Site();
    std::string body;
    if (FetchText(SiteUrl(kZoneFilePath), body)) {
        // The dates held before the refresh are remembered only when a new standard file is about
        // to replace them.
        RememberLatestZoneDate(site);
        ParseZoneFile(site, body);
    }
    // The VIP file is fetched even when the standard one failed; body is reused, and FetchText
    // overwrites it only on success.
    if (FetchText(SiteUrl(kVipZoneFilePath), body)) ParseVipZoneFile(site, body);
}

void LoadPoiPackDescriptions() {
    SiteData &site = Site();
    // Keeps poiPackInfos indexed like poiPacks. A pack with no description file, or whose fetch
    // fails, keeps its previous entry, or an empty one at a new index.
    site.poiPackInfos.resize(site.poiPacks.size());
    for (int n = 1; n <= site.poiPackCount(); ++n) {
        const std::string &file = site.poiPacks[n].descriptionFile;
        std::string body;
        if (!file.empty() && FetchText(SiteUrl("/upload/" + file), body))
            ParsePackDescription(site.poiPackInfos[n], body);
    }
}

bool LoadForumStatus() {
    SiteData &site = Site();
    // The counts are cleared before the fetch, so a failed fetch leaves no stale counts;
    // newUserIndexes returns to its single unused entry 0.
    site.newTopicCount = 0;
    site.newUserCount = 0;
    site.newUserIndexes.assign(1, 0);
    std::string body;
    if (!FetchText(SiteUrl(kForumStatusPath), body)) return false;
    const Settings &settings = CurrentSettings();
    // Reads the current switches, unlike the timer path, which uses those captured when its poll
    // started.
    ParseForumStatus(site, body, settings.watchTopics != 0, settings.watchMembers != 0);
    return true;
}

void LoadPrivateMessages(int64_t userId) {
    DownloadJob job;
    job.url = SiteUrl(kPrivateMessagePath + std::to_string(userId));
    job.toMemory = 1;
    const int32_t result = DownloadUrl(job);
    // As with the polling worker, an empty body is an answer and still reaches the parser.
    if (result == kDownloadOk || IsEmptyAnswer(result)) ParsePrivateMessages(Site(), job.text);
}

// --- identity service ---------------------------------------------------------------------------

int64_t QuickFixReferenceTime() {
    std::string body;
    // A failed fetch gives 0, the same value as an unusable answer.
    if (!FetchText(ServiceUrl(Service::Identity, kIdentityPath), body)) return 0;
    return ReferenceTimeFromAnswer(body);
}

// --- start-up -----------------------------------------------------------------------------------

bool LoadSiteInformation(const SiteAttemptReport &report) {
    bool loaded = false;
    const int pause = SiteRetryPauseMs();
    // Ends early on success. With 16 attempts and the default 15 s pause, at most 15 pauses (225
    // s) are added to the fetch times.
    for (int attempt = 1; attempt <= kSiteConfigAttempts && !loaded; ++attempt) {
        if (report && !report(attempt, 0)) return false;
        if (!report) {
            loaded = LoadSiteConfiguration();
        } else {
            // The fetch runs on a worker so that the reporter keeps its window alive meanwhile (an
            // unreachable host takes the whole connection time-out).
            DownloadJob job;
            job.url = SiteUrl(kSiteConfigPath);
            job.toMemory = 1;
            std::atomic<bool> fetched{false};
            // The thread uses job and fetched by reference, so it is joined on every path before
            // those locals leave scope.
            std::thread worker([&job, &fetched] {
                DownloadUrl(job);
                fetched = true;
            });
            bool going = true;
            // Calls report continuously while the fetch runs. Once a stop has been requested, it
            // keeps waiting for the fetch to end but stops calling report.
            while (!fetched.load())
                if (going && !report(attempt, kSiteAttemptRunning)) {
                    going = false;
                    job.RequestStop();
                }
            worker.join();
            // A refused report returns false only after the join, and without the fatal question.
            if (!going) return false;
            // Requires result 0: unlike the private-message poll, an empty body is a failure here.
            loaded = job.result.load() == 0 && ParseSiteConfiguration(Site(), job.text);
        }
        // Nothing is left to wait for after the last attempt.
        if (loaded || attempt == kSiteConfigAttempts) break;
        if (!report)
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        else if (!report(attempt, pause))
            return false;
    }
    // Reached only when every attempt failed and report never refused.
    if (!loaded) {
        // The whole address, port included: it is what the user checks in the settings.
        const std::string text = "Erreur Fatale: Impossible de charger le fichier de configuration de " +
                                 ServiceAddress(Service::Site) +
                                 "\r\n\r\nVoulez-vous, voir la résolution du problème?";
        const int answer = ui::MessageRequester(std::string(kApplicationTitle) + " [Erreur]", text,
                                                ui::Buttons::YesNo, ui::Icon::Error);
        // Yes opens the help page from the program's help folder. Either answer ends with false.
        if (answer == ui::AnswerYes)
            Launch(Shell().programFolder + "help/" + "ERREURFichierdeConfiguration.htm", "",
                   Shell().programFolder + "help", "");
        return false;
    }
    // Runs only after the configuration has loaded. The failures of these steps do not change the
    // result.
    RefreshDangerZones();
    LoadPoiPackDescriptions();
    Site().quickFixReferenceTime = QuickFixReferenceTime();
    return true;
}

// --- login --------------------------------------------------------------------------------------

std::string LoginRequestUrl(const std::string &user, const std::string &password) {
    // Both fields are URL-encoded into the query string.
    return SiteUrl(std::string(kLoginPath) + "?usr=" + UrlEncode(user) + "&pwd=" + UrlEncode(password));
}

bool LoginUser(const std::string &user, const std::string &password) {
    SiteData &site = Site();
    // Cleared first, so every early return leaves it false. An empty user or password returns
    // false without any request.
    site.lastLoginCompleted = false;
    if (user.empty() || password.empty()) return false;
    std::string body;
    if (!FetchText(LoginRequestUrl(user, password), body)) {
        ShowError("Erreur: Connexion impossible à votre compte Geomundo...");
        return false;
    }
    // Set once the site has answered, whatever the status turns out to be.
    site.lastLoginCompleted = true;
    const LoginAnswer answer = ParseLoginAnswer(body);
    if (answer.status == "error") {
        ShowError("Erreur: le système de connexion rencontre un problème...");
        return false;
    }
    // Any status other than "true" or "error" returns false without a message, leaving the
    // settings and loginSucceeded as they were.
    if (answer.status != "true") return false;
    Settings &settings = CurrentSettings();
    // Kept as typed: the next login sends them again, and decoding would turn "+" or "%41" into
    // other characters that the site refuses.
    settings.user = user;
    settings.password = password;
    settings.memberTitle = answer.memberTitle;
    settings.rankLevel = answer.rankLevel;
    settings.userId = answer.userId;
    // Never cleared here, so a later failed login keeps it true for the session.
    site.loginSucceeded = true;
    return true;
}

// --- timers -------------------------------------------------------------------------------------

void CollectSiteWorkers() {
    CollectWorker(workers.forum);
    CollectWorker(workers.zone);
}

bool ForumWorkerRunning() {
    return workers.forum && workers.forum->Running();
}
bool ZoneWorkerRunning() {
    return workers.zone && workers.zone->Running();
}

void OnForumPollTimer() {
    CollectSiteWorkers();
    // A finished worker was collected just above, so this skips only while a fetch is still out.
    if (workers.forum) return; // the previous poll is still out
    const Settings &settings = CurrentSettings();
    ++workers.forumStep;
    if (workers.forumStep == 1) {
        // The switches are captured at the start of the poll, so toggling them while the fetch
        // runs does not change how its answer is compared. With both off, no fetch starts but the
        // step still advances.
        workers.watchTopics = settings.watchTopics != 0;
        workers.watchMembers = settings.watchMembers != 0;
        if (workers.watchTopics || workers.watchMembers) {
            workers.forum = StartFetch(kForumStatus, {SiteUrl(kForumStatusPath)});
        }
    } else if (workers.forumStep == 2) {
        if (settings.watchPrivateMessages && !settings.userId.empty())
            workers.forum =
                StartFetch(kPrivateMessages,
                           {SiteUrl(kPrivateMessagePath + std::to_string(NumberValue(settings.userId)))});
    } else {
        workers.forumStep = 0;
    }
}

void OnZoneRefreshTimer() {
    CollectSiteWorkers();
    // The zone refresh runs only with a userId. Both files share one worker and are fetched one
    // after the other.
    if (workers.zone || CurrentSettings().userId.empty()) return;
    workers.zone = StartFetch(kDangerZones, {SiteUrl(kZoneFilePath), SiteUrl(kVipZoneFilePath)});
}
