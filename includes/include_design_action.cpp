// The content pages: builders, layouts and the actions of their buttons.
#include "includes/include_design_action.h"

#include "includes/include_activesync.h"
#include "includes/include_connect.h"
#include "includes/include_design_zlmenu.h"
#include "includes/include_download.h"
#include "includes/include_error.h"
#include "includes/include_filecopier.h"
#include "includes/include_loadwait.h"
#include "includes/include_nav3upload.h"
#include "includes/include_oggplay.h"
#include "includes/include_openfiles.h"
#include "includes/include_system.h"
#include "includes/include_tomtom.h"
#include "platform/os/os_io.h"
#include "platform/ui/ui.h"

#include <cstdlib>
#include <map>
#include <random>
#include <tuple>

using namespace contentpage;

namespace {

// Colours of the pages (Windows colour values).
constexpr ui::Colour kTitleFill = 0xC0730E;
constexpr ui::Colour kTitleText = 0xFFFFFF;
constexpr ui::Colour kBoxBack = 0xFFFAF5;
constexpr ui::Colour kBoxText = 0xFF0000;

constexpr int kBannerWidth = 546;
constexpr int kBannerHeight = 94;

constexpr const char *kAllCategories = "Toutes les Catégories...";
constexpr const char *kNoDeviceError = "Erreur: Aucun Périphérique n'est actuellement sélectionné ...";

// Shows the banner below the page, in the window's web view: one time in three the site's,
// otherwise the studio's, each told the member's rank.
void PlaceBanner() {
    // Centres the banner in the page and sets it on the page's bottom edge. With a PageWidth of
    // 746, x is kLeft + (746 - 546) / 2 = kLeft + 100, and y is PageBottom() - 94.
    ui::ResizeGadget(EnsureWebView(), kLeft + (PageWidth() - kBannerWidth) / 2, PageBottom() - kBannerHeight,
                     kBannerWidth, kBannerHeight);
}

void ShowBanner() {
    // Seeded once, on the first call, and shared by every later call, so the one-in-three draw
    // goes on from call to call rather than starting again.
    static std::mt19937 random{std::random_device{}()};
    // The member's rank level is the only query parameter, and both banner addresses get the same
    // one.
    const std::string query = "?type=" + CurrentSettings().rankLevel;
    const std::string url = random() % 3 == 0
                                ? SiteUrl("/software/navikit_v3/pub-geomundo.php" + query)
                                : ServiceUrl(Service::Studio, "/software/pub_navikitv3.php" + query);
    const int web = EnsureWebView();
    // The web view is placed before its address is set and before it is unhidden.
    PlaceBanner();
    ui::SetGadgetText(web, url);
    ui::HideGadget(web, false);
}

// A row of three buttons across the page.
void PlaceButtonRow(int first, int y, int h) {
    // The page width holds three buttons and two 8-pixel gaps. With a PageWidth of 616 each button
    // is 200 wide, at kLeft, kLeft + 208 and kLeft + 416. The gadget numbers first, first + 1 and
    // first + 2 must be consecutive.
    const int buttonWidth = (PageWidth() - 16) / 3;
    for (int i = 0; i < 3; ++i)
        ui::ResizeGadget(first + i, kLeft + i * (buttonWidth + 8), y, buttonWidth, h);
}

// ---- Install route of the pack buttons --------------------------------------------------------------

// Danger-zone kinds: premium 1, medium 2, update 3 (variants 3, 2, 1), VIP 4.
int ZoneKindOfVariant(int variant) {
    // Variant 3 gives kind 1 and variant 2 gives kind 2. Every other value, including variant 1,
    // gives kind 3.
    return variant == 3 ? 1 : variant == 2 ? 2 : 3;
}

void InstallThroughHome(const std::string &link) {
    // An empty HOME folder setting is taken to mean HOME is absent. The error is shown and nothing
    // is launched.
    if (Shell().tomTomHomeFolder.empty()) {
        ShowError("Erreur: TomtomHome est non présent sur cet ordinateur...");
        return;
    }
    // The pack's link is handed to the shell with no parameters and no working folder. Only a
    // failed launch is reported.
    if (!os::ShellOpen(link, "", "")) ShowError("Erreur: Lancement impossible de l'executable...");
}

void InstallZoneArchive(const std::string &archive, const std::string &link, int kind) {
    // A network navigator always gets an upload, whatever the HOME setting. Otherwise useHome 0
    // means the program's own installer, and any other value means the link is opened through
    // HOME.
    if (SelectedDeviceIsNetwork())
        UploadZonePack(archive, kind);
    else if (CurrentSettings().useHome == 0)
        InstallZonePack(archive, kind);
    else
        InstallThroughHome(link);
}

void InstallZoneVariant(int variant) {
    const PackVariant &pack = Site().zonePack.Variant(variant);
    InstallZoneArchive(pack.archive, pack.link, ZoneKindOfVariant(variant));
}

void InstallPoiVariant(int index, int variant) {
    // The index goes into poiPackInfos without a check. Its one caller has already limited it to
    // 1..poiPackCount().
    const PackVariant &pack = Site().poiPackInfos[static_cast<size_t>(index)].Variant(variant);
    // The choice follows the same order as InstallZoneArchive: network upload first, then the
    // local installer when useHome is 0, then HOME.
    if (SelectedDeviceIsNetwork())
        UploadPoiPack(pack.archive, index);
    else if (CurrentSettings().useHome == 0)
        InstallPoiPack(pack.archive, index);
    else
        InstallThroughHome(pack.link);
}

// ---- Danger zones (page 2) ----------------------------------------------------------------------------

enum ZoneGadget : int {
    // The page's gadget numbers start at 100 and run on one by one, so the three pack buttons can
    // be laid out by PlaceButtonRow.
    kZoneTitle = 100,
    kZoneStatusBox,
    kZonePremium, // 102 to 104: hover descriptions
    kZoneMedium,
    kZoneUpdate,
    kZoneDescription, // 105
};

void ShowZoneStatusAsking(bool ask) {
    // This does nothing unless the zone page is the built page and its controls still exist.
    // Installs started from elsewhere can therefore call it safely.
    if (!PageIs(kPageZones)) return;
    // The status is worked out again from the selected device each time, so the box and the
    // buttons always match the current record.
    const ZoneStatus status = ComputeZoneStatus(SelectedZoneStatusInput());
    FillList(kZoneStatusBox, status.lines);
    for (int button : {kZonePremium, kZoneMedium, kZoneUpdate})
        ui::DisableGadget(button, !status.buttonsEnabled);
    // The question is asked only when the caller wants it and the status holds an offer.
    if (!ask || status.offer == kOfferNone) return;
    if (ui::MessageRequester(kApplicationTitle, ZoneOfferQuestion(status.offer), ui::Buttons::YesNo,
                             ui::Icon::Question) != ui::AnswerYes)
        return;
    // The offer is the program's own: its installers, whatever the TomTom HOME setting. The status is
    // then shown without the question: after a cancelled or failed install the record has not changed,
    // and asking again would go round for ever.
    const ZonePackInfo &zones = Site().zonePack;
    // A VIP offer installs the VIP archive with kind 4. Any other offer installs variant 1's
    // archive with ZoneKindOfVariant(1), which is kind 3.
    const bool vip = status.offer == kOfferVip;
    const std::string &archive = vip ? zones.vipArchive : zones.Variant(1).archive;
    const int kind = vip ? 4 : ZoneKindOfVariant(1);
    // A network navigator is sent an upload and any other navigator goes through the local
    // installer. The HOME branch is never taken here.
    if (SelectedDeviceIsNetwork())
        UploadZonePack(archive, kind);
    else
        InstallZonePack(archive, kind);
    ShowZoneStatusAsking(false);
}

void LayoutZonePage() {
    const int w = PageWidth();
    ui::ResizeGadget(kZoneTitle, kLeft, kTop, w, kTitleHeight);
    // The status box starts 24 pixels under the title and is 112 high. The buttons follow at kTop
    // + 142, which leaves a 6-pixel gap.
    ui::ResizeGadget(kZoneStatusBox, kLeft, kTop + 24, w, 112);
    PlaceButtonRow(kZonePremium, kTop + 142, 40);
    // The description runs from kTop + 188 down to 6 pixels above the banner. With kTop 10 and a
    // PageBottom of 600 its height is 600 - 94 - 6 - 198 = 302.
    ui::ResizeGadget(kZoneDescription, kLeft, kTop + 188, w, PageBottom() - kBannerHeight - 6 - (kTop + 188));
    PlaceBanner();
}

void BuildZonePage() {
    // kZoneDescription is the highest control number, so StartPage can record how many controls
    // the page has.
    const PageStart start = StartPage(kPageZones, kZoneDescription);
    // On a resize the controls already exist and are only moved, so the status is not read again
    // and no question is asked.
    if (start == PageStart::Resized) {
        LayoutZonePage();
        return;
    }
    Title(kZoneTitle, "Information des Zones de Danger Geomundo :");
    ui::ListViewGadget(kZoneStatusBox, 0, 0, 0, 0);
    StyleBox(kZoneStatusBox);
    const struct {
        int gadget;
        const char *text;
        const char *tip;
    } buttons[] = {{kZonePremium, "Pack Premium", "Installation Pack Premium"},
                   {kZoneMedium, "Pack Medium", "Installation Pack Medium"},
                   {kZoneUpdate, "Pack Mise à Jour", "Installation Pack Mise à Jour"}};
    for (int i = 0; i < 3; ++i) {
        ui::ButtonGadget(buttons[i].gadget, 0, 0, 0, 0, buttons[i].text);
        ui::GadgetToolTip(buttons[i].gadget, buttons[i].tip);
        ui::SetGadgetFont(buttons[i].gadget, kFontButton);
    }
    ui::ListViewGadget(kZoneDescription, 0, 0, 0, 0);
    StyleBox(kZoneDescription);
    // The hover description is reset so no text from an earlier page remains.
    Ui().hoverDescription = 0;
    LayoutZonePage();
    ShowBanner();
    // The offer question is asked only when the page is newly entered. Rebuilding the same page
    // shows the status without asking again.
    ShowZoneStatusAsking(start == PageStart::Entered);
}

void HandleZonePage(int event, int gadget, int) {
    if (event != ui::kEventGadget) return;
    // Premium maps to variant 3, Medium to 2 and Update to 1. Any other gadget maps to 0 and is
    // ignored.
    const int variant = gadget == kZonePremium  ? 3
                        : gadget == kZoneMedium ? 2
                        : gadget == kZoneUpdate ? 1
                                                : 0;
    if (variant == 0) return;
    InstallZoneVariant(variant);
    // After the install the status is read again, and a new offer in it may be asked about.
    ShowZoneStatusAsking(true);
}

// ---- POI on the device (page 3) ---------------------------------------------------------------------

enum PoiMenuGadget : int {
    kPoiMenuTitle = 100,
    kPoiMenuList,
    kPoiMenuSite, // 102 to 104: hover descriptions
    kPoiMenuInstaller,
    kPoiMenuUninstaller,
    kPoiMenuDescription, // 105
};

void LayoutPoiMenuPage() {
    const int w = PageWidth();
    ui::ResizeGadget(kPoiMenuTitle, kLeft, kTop, w, kTitleHeight);
    ui::ResizeGadget(kPoiMenuList, kLeft, kTop + 24, w, 112);
    PlaceButtonRow(kPoiMenuSite, kTop + 142, 40);
    ui::ResizeGadget(kPoiMenuDescription, kLeft, kTop + 188, w,
                     PageBottom() - kBannerHeight - 6 - (kTop + 188));
    PlaceBanner();
}

void BuildPoiMenuPage() {
    // A resize only moves the existing controls. The device list is filled only on a full build.
    if (StartPage(kPagePoiMenu, kPoiMenuDescription) == PageStart::Resized) {
        LayoutPoiMenuPage();
        return;
    }
    Title(kPoiMenuTitle, "Liste des POI dans le dispositif :");
    ui::ListViewGadget(kPoiMenuList, 0, 0, 0, 0);
    StyleBox(kPoiMenuList);
    const char *const texts[] = {"Liste des POI", "Installateur de POI", "Désinstalleur de POI"};
    for (int i = 0; i < 3; ++i) {
        ui::ButtonGadget(kPoiMenuSite + i, 0, 0, 0, 0, texts[i]);
        ui::SetGadgetFont(kPoiMenuSite + i, kFontButton);
    }
    ui::ListViewGadget(kPoiMenuDescription, 0, 0, 0, 0);
    StyleBox(kPoiMenuDescription);
    Ui().hoverDescription = 0;
    LayoutPoiMenuPage();

    // The three buttons are usable only when a navigator is selected and its map folder exists. In
    // every other case one explanatory line fills the list.
    bool usable = false;
    if (!DeviceSelected()) {
        ui::AddGadgetItem(kPoiMenuList, -1, kNoDeviceLine);
    } else if (!SelectedDeviceHasFolder(SelectedMapFolderName())) {
        ui::AddGadgetItem(kPoiMenuList, -1, MissingMapLine(SelectedMapFolderName()));
    } else {
        usable = true;
        // Only files ending in .ov2 in the selected map folder are listed.
        const std::vector<std::string> files = SelectedMapFiles({".ov2"});
        FillList(kPoiMenuList, files);
        // An empty result still gets a line, so the box is never left blank when the map is
        // present.
        if (files.empty())
            ui::AddGadgetItem(kPoiMenuList, -1, "Aucun fichier OV2 localisé sur ce péripherique");
    }
    for (int button : {kPoiMenuSite, kPoiMenuInstaller, kPoiMenuUninstaller})
        ui::DisableGadget(button, !usable);
    ShowBanner();
}

void HandlePoiMenuPage(int event, int gadget, int) {
    if (event != ui::kEventGadget) return;
    // The buttons select sub-pages 1, 2 and 3 of section 2.
    if (gadget == kPoiMenuSite) SelectPage(2, 1);
    if (gadget == kPoiMenuInstaller) SelectPage(2, 2);
    if (gadget == kPoiMenuUninstaller) SelectPage(2, 3);
}

// ---- POI packs of the site (page 31) ------------------------------------------------------------------

enum PoiSiteGadget : int {
    kPoiSiteTitle = 100,
    kPoiSiteList,
    kPoiSiteMapLine,
    kPoiSiteStatus,
    kPoiSitePremium,
    kPoiSiteMedium,
    kPoiSiteBasic,
};

void LayoutPoiSitePage() {
    const int w = PageWidth();
    // The list takes the page height that the 236 pixels of map line, status and buttons below it
    // do not need, and is never less than 120 high. With kTop 10 and a PageBottom of 600 it is 600
    // - 34 - 236 = 330.
    const int listHeight = std::max(120, PageBottom() - (kTop + 24) - 236);
    ui::ResizeGadget(kPoiSiteTitle, kLeft, kTop, w, kTitleHeight);
    ui::ResizeGadget(kPoiSiteList, kLeft, kTop + 24, w, listHeight);
    // The single column is 30 pixels narrower than the list.
    ui::SetGadgetColumnWidth(kPoiSiteList, 0, w - 30);
    // The map line, the status box and the buttons are stacked 6 pixels under the list, so they
    // move with its height.
    const int y = kTop + 24 + listHeight + 6;
    ui::ResizeGadget(kPoiSiteMapLine, kLeft, y, w, 18);
    ui::ResizeGadget(kPoiSiteStatus, kLeft, y + 20, w, 150);
    PlaceButtonRow(kPoiSitePremium, y + 176, 30);
}

void BuildPoiSitePage() {
    const PageStart start = StartPage(kPagePoiSite, kPoiSiteBasic);
    if (start == PageStart::Resized) {
        LayoutPoiSitePage();
        return;
    }
    Title(kPoiSiteTitle, "Liste des Points d'Intérêt Geomundo:");
    PictureList(kPoiSiteList, "Pack");
    ui::TextGadget(kPoiSiteMapLine, 0, 0, 0, 0, "");
    ui::SetGadgetColor(kPoiSiteMapLine, ui::kFrontColour, 0x0000FF);
    ui::SetGadgetFont(kPoiSiteMapLine, kFontPage);
    ui::ListViewGadget(kPoiSiteStatus, 0, 0, 0, 0);
    StyleBox(kPoiSiteStatus);
    const char *const texts[] = {"Pack Premium", "Pack Medium", "Pack Basic"};
    for (int i = 0; i < 3; ++i) {
        ui::ButtonGadget(kPoiSitePremium + i, 0, 0, 0, 0, texts[i]);
        ui::SetGadgetFont(kPoiSitePremium + i, kFontButton);
    }
    LayoutPoiSitePage();
    // Only packs whose picture is in the cache are listed, with it; the list window fetches them.
    const SiteData &site = Site();
    // The list window that fetches the pictures runs only when the page is entered and there is at
    // least one pack. Rebuilds and later loops use what is already in the cache.
    if (start == PageStart::Entered && site.poiPackCount() > 0) RunListDownload(kListPoiPictures);
    // Packs are counted from 1, and entry 0 of poiPacks is never read.
    for (int i = 1; i <= site.poiPackCount(); ++i) {
        const PoiPack &pack = site.poiPacks[static_cast<size_t>(i)];
        // A picture name with a folder in it is never fetched nor cached.
        if (!IsBareFileName(pack.imageFile)) continue;
        // Cached under the site's own name (the list window fetches it so), not an address's.
        const int image = CachedPictureNamed("navikit/poi/", pack.imageFile, 32);
        // A pack with no cached picture is left out of the list.
        if (image < 0) continue;
        const int row = ui::AddGadgetItem(kPoiSiteList, -1, pack.name, image);
        // Rows and pack numbers differ once a pack is skipped, so each row stores its pack number
        // as item data.
        ui::SetGadgetItemData(kPoiSiteList, row, i);
        // The category chosen earlier is selected again when the list is rebuilt.
        if (i == Ui().selectedCategory) ui::SetGadgetState(kPoiSiteList, row);
    }
    ShowPoiStatus();
}

void HandlePoiSitePage(int event, int gadget, int) {
    if (event != ui::kEventGadget) return;
    if (gadget == kPoiSiteList) {
        const int row = ui::GetGadgetState(kPoiSiteList);
        // When no row is selected, GetGadgetState gives a negative row and the pack is 0, so the
        // category is cleared.
        const int pack = row >= 0 ? static_cast<int>(ui::GetGadgetItemData(kPoiSiteList, row)) : 0;
        // The status is redrawn only when the choice has changed.
        if (pack != Ui().selectedCategory) {
            Ui().selectedCategory = pack;
            ShowPoiStatus();
        }
        return;
    }
    // From here on only the three pack buttons count.
    if (gadget < kPoiSitePremium || gadget > kPoiSiteBasic) return;
    if (!DeviceSelected()) {
        ShowError(kNoDeviceError);
        return;
    }
    const int pack = Ui().selectedCategory;
    // This also covers a selection of 0 and a pack list that has shrunk since the choice.
    if (pack < 1 || pack > Site().poiPackCount()) return;
    // The offset from the Premium button gives the variant: Premium 3 - 0 = 3, Medium 2, Basic 1.
    InstallPoiVariant(pack, 3 - (gadget - kPoiSitePremium));
    ShowPoiStatus();
}

// ---- POI installer (page 32) ----------------------------------------------------------------------

enum InstallerGadget : int {
    kZipTitle = 100,
    kZipField,
    kZipBrowse,
    kZipInstall,
    kZipHistory,
    kUrlTitle,
    kUrlPaste,
    kUrlHistory,
    // These two numbers are fixed by kInstallerUrlField and kInstallerUrlButton. The neighbours
    // around them must keep the enum counting to 108 and 110, which the assert below checks.
    kUrlField = kInstallerUrlField, // 108
    kLinkTitle,
    kUrlInstall = kInstallerUrlButton, // 110
    kLinkCategories,
    kLinkList,
};
static_assert(kUrlField == 108 && kUrlInstall == 110);

void FillHistory(int gadget, const std::vector<std::string> &history) {
    ui::ClearGadgetItems(gadget);
    // Entry 0 of a history is not shown. Rows start at entry 1.
    for (size_t i = 1; i < history.size(); ++i)
        ui::AddGadgetItem(gadget, -1, history[i]);
}

void FillHistories() {
    FillHistory(kZipHistory, CurrentInstallerHistory().installedZips);
    FillHistory(kUrlHistory, CurrentInstallerHistory().installedUrls);
}

void FillLinkList() {
    ui::ClearGadgetItems(kLinkList);
    // Item 0 is the "all categories" line. It and a missing selection both give an empty category,
    // which means no filter.
    const int choice = ui::GetGadgetState(kLinkCategories);
    const std::string category = choice > 0 ? ui::GetGadgetItemText(kLinkCategories, choice) : "";
    const SiteData &site = Site();
    for (int i = 1; i <= site.linkCount(); ++i) {
        const LinkEntry &link = site.links[static_cast<size_t>(i)];
        // Categories are compared without regard to case, the same rule DistinctCategories uses to
        // build the combo box.
        if (!category.empty() && !SameTextIgnoringCase(link.category, category)) continue;
        const int row = ui::AddGadgetItem(kLinkList, -1, link.title);
        // Rows keep the link's index in Site().links, so a click finds the link even when the list
        // is filtered.
        ui::SetGadgetItemData(kLinkList, row, i);
    }
}

// The web view waits beside the link list for a clicked title.
void LayoutInstallerPage() {
    const int w = PageWidth();
    // Two columns with an 8-pixel gap between them. With w = 708 each column is 350 wide and the
    // right one starts at kLeft + 358.
    const int half = (w - 8) / 2;
    const int right = kLeft + half + 8;
    // The ZIP column on the left, the address column on the right.
    for (const auto &[title, field, button, install, history, x] :
         {std::tuple{kZipTitle, kZipField, kZipBrowse, kZipInstall, kZipHistory, kLeft},
          std::tuple{kUrlTitle, kUrlField, kUrlPaste, kUrlInstall, kUrlHistory, right}}) {
        ui::ResizeGadget(title, x, kTop, half, kTitleHeight);
        // The field leaves 98 pixels at its right end for the 94-pixel button and a 4-pixel gap.
        ui::ResizeGadget(field, x, kTop + 24, half - 98, 22);
        ui::ResizeGadget(button, x + half - 94, kTop + 24, 94, 22);
        ui::ResizeGadget(install, x, kTop + 50, half, 24);
        ui::ResizeGadget(history, x, kTop + 78, half, 80);
    }
    ui::ResizeGadget(kLinkTitle, kLeft, kTop + 166, w, kTitleHeight);
    ui::ResizeGadget(kLinkCategories, kLeft, kTop + 190, 230, 24);
    const int listTop = kTop + 218;
    // The link list is 230 wide and runs to the page bottom. The web view takes the rest of the
    // width, 8 pixels to its right.
    ui::ResizeGadget(kLinkList, kLeft, listTop, 230, PageBottom() - listTop);
    ui::ResizeGadget(EnsureWebView(), kLeft + 238, kTop + 190, w - 238, PageBottom() - (kTop + 190));
}

void BuildInstallerPage() {
    if (StartPage(kPagePoiInstaller, kLinkList) == PageStart::Resized) {
        LayoutInstallerPage();
        return;
    }
    Title(kZipTitle, "NaviKit POI (ZIP Installeur) :");
    ui::StringGadget(kZipField, 0, 0, 0, 0, "");
    ui::ButtonGadget(kZipBrowse, 0, 0, 0, 0, "Parcourir...");
    ui::ButtonGadget(kZipInstall, 0, 0, 0, 0, "Installer le Fichier");
    ui::ListViewGadget(kZipHistory, 0, 0, 0, 0);
    Title(kUrlTitle, "NaviKit POI (URL Installeur) :");
    ui::StringGadget(kUrlField, 0, 0, 0, 0, "");
    ui::ButtonGadget(kUrlPaste, 0, 0, 0, 0, "Coller l'URL");
    ui::ButtonGadget(kUrlInstall, 0, 0, 0, 0, "Installer l'URL");
    ui::ListViewGadget(kUrlHistory, 0, 0, 0, 0);
    Title(kLinkTitle, "Liste des POI proposés par Geomundo :");
    ui::ComboBoxGadget(kLinkCategories, 0, 0, 0, 0);
    ui::ListViewGadget(kLinkList, 0, 0, 0, 0);
    for (int gadget : {kZipHistory, kUrlHistory, kLinkList})
        StyleBox(gadget);
    // The "all" line is added first, so it is item 0, the value FillLinkList treats as no filter.
    ui::AddGadgetItem(kLinkCategories, -1, kAllCategories);
    std::vector<std::string> categories;
    for (int i = 1; i <= Site().linkCount(); ++i)
        categories.push_back(Site().links[static_cast<size_t>(i)].category);
    // Each category appears once, in the order it first occurs.
    for (const std::string &category : DistinctCategories(categories))
        ui::AddGadgetItem(kLinkCategories, -1, category);
    // All links are shown when the page opens.
    ui::SetGadgetState(kLinkCategories, 0);
    FillLinkList();
    FillHistories();
    LayoutInstallerPage();
}

void RememberInstalled(std::vector<std::string> &history, const std::string &entry) {
    AddHistoryEntry(history, entry);
    // The configuration is written at once, so the new entry survives even if the program is
    // closed straight after.
    WriteConfiguration(ConfigurationPath());
    // The lists are refilled only while the installer page is showing, since the install may have
    // been started from elsewhere.
    if (PageIs(kPagePoiInstaller)) FillHistories();
}

void InstallZipFile() {
    const std::string path = ui::GetGadgetText(kZipField);
    // Only a name ending in ".zip", in any case, is accepted. The file itself is not looked at.
    if (!HasZipExtension(path)) {
        ShowError("Erreur: Ce Fichier n'est pas reconnu par la Navi-Kit...");
        return;
    }
    // A local file is passed as the path with an empty address. InstallZipUrl does the opposite.
    InstallArchiveOnSelected("", path);
    // The path joins the history once the install call returns, whatever it did.
    RememberInstalled(CurrentInstallerHistory().installedZips, path);
}

} // namespace

// Unlike the page's other helpers this is outside the anonymous namespace, so it can be called
// from outside this file.
void InstallZipUrl(const std::string &url) {
    if (!HasZipExtension(url)) {
        ShowError("Cette adresse n'est pas reconnue par la Navi-Kit. Veuillez trouver une url compatible "
                  "finissant par .zip");
        return;
    }
    // The address goes to the installer, and the empty second argument stands for no local path.
    InstallArchiveOnSelected(url, "");
    RememberInstalled(CurrentInstallerHistory().installedUrls, url);
}

namespace {

void HandleInstallerPage(int event, int gadget, int eventType) {
    if (event == ui::kEventMenu) {
        // The loop has already removed the entry (items 90 and 91): show and keep what remains.
        const int item = ui::EventMenu();
        // Other menu items are ignored here.
        if (item == kItemRemoveZip || item == kItemRemoveUrl) {
            FillHistories();
            WriteConfiguration(ConfigurationPath());
        }
        return;
    }
    if (event != ui::kEventGadget) return;
    switch (gadget) {
    case kZipBrowse: {
        const std::string path =
            ui::OpenFileRequester("POI Installeur", ui::GetGadgetText(kZipField),
                                  "Texte (*.zip)|*.7zip;*.zip|Tous les fichiers (*.*)|*.*");
        // A cancelled requester returns empty text and leaves the field as it was.
        if (!path.empty()) ui::SetGadgetText(kZipField, path);
        return;
    }
    case kZipInstall:
        InstallZipFile();
        return;
    case kUrlPaste:
        ui::SetGadgetText(kUrlField, ui::GetClipboardText());
        return;
    case kUrlInstall:
        InstallZipUrl(ui::GetGadgetText(kUrlField));
        return;
    case kZipHistory:
    case kUrlHistory:
        // A right click on a selected row remembers that row and opens the matching removal menu.
        // A plain click copies the row's text into its field, ready to install again.
        if (eventType == ui::kTypeRightClick && ui::GetGadgetState(gadget) >= 0) {
            Ui().popupRow = ui::GetGadgetState(gadget);
            ui::DisplayPopupMenu(gadget == kZipHistory ? kZipHistoryMenu : kUrlHistoryMenu, kMainWindow);
        } else if (ui::GetGadgetState(gadget) >= 0) {
            ui::SetGadgetText(gadget == kZipHistory ? kZipField : kUrlField,
                              ui::GetGadgetItemText(gadget, ui::GetGadgetState(gadget)));
        }
        return;
    case kLinkCategories:
        FillLinkList();
        return;
    case kLinkList: {
        const int row = ui::GetGadgetState(kLinkList);
        if (row < 0) return;
        // The stored index is checked against the link table, which may have changed since the
        // list was filled. Index 0 is never used.
        const auto index = static_cast<size_t>(ui::GetGadgetItemData(kLinkList, row));
        if (index >= 1 && index < Site().links.size()) {
            const int web = EnsureWebView();
            ui::SetGadgetText(web, Site().links[index].url);
            ui::HideGadget(web, false);
        }
        return;
    }
    default:
        return;
    }
}

// ---- Form (page 7) --------------------------------------------------------------------------------

enum FormGadget : int { kFormTitle = 100 };

// The form is the web view under the title; what is typed in it stays through a resize.
void LayoutFormPage() {
    ui::ResizeGadget(kFormTitle, kLeft, kTop, PageWidth(), kTitleHeight);
    // The web view fills the page under the title, and because a resize only moves it, its content
    // stays.
    ui::ResizeGadget(EnsureWebView(), kLeft, kTop + 24, PageWidth(), PageBottom() - (kTop + 24));
}

void BuildFormPage() {
    if (StartPage(kPageReportForm, kFormTitle) == PageStart::Resized) {
        LayoutFormPage();
        return;
    }
    Title(kFormTitle, "Le Formulaire des Danger Routier Geomundo :");
    LayoutFormPage();
    const int web = EnsureWebView();
    // The form address is loaded only on a full build, never on a resize.
    ui::SetGadgetText(web, SiteUrl("/form/"));
    ui::HideGadget(web, false);
    ui::SetActiveGadget(kWebView);
}

} // namespace

namespace contentpage {

int PageWidth() {
    // The page runs from kLeft to 8 pixels short of the window's right edge.
    return ui::WindowWidth(kMainWindow) - kLeft - 8;
}

int PageBottom() {
    // The page stops 6 pixels above the window's bottom edge.
    return ui::WindowHeight(kMainWindow) - 6;
}

// Records this page and how many controls it has. A resize of the page built (the page header has
// kept its controls) only lays it out again; otherwise the header has freed the previous page's.
PageStart StartPage(int id, int lastControl) {
    // New controls are created in the main window whatever gadget list was current.
    ui::UseGadgetList(kMainWindow);
    // During a relayout the page is reported as resized, whatever its id, and no state changes.
    if (Ui().relayingOut) return PageStart::Resized;
    // A voice preview stops when any page other than the voices page is built.
    if (id != kPageVoices) StopVoicePreview();
    // Building the page already built counts as Rebuilt. Only a change of page counts as Entered.
    const bool entered = Ui().builtPage != id;
    Ui().builtPage = id;
    // The count is measured from kFirstPageControl up to the page's highest control number.
    Ui().pageControlCount = lastControl - kFirstPageControl;
    return entered ? PageStart::Entered : PageStart::Rebuilt;
}

bool PageIs(int id) {
    // Also requiring the first page control to exist keeps a page whose controls were freed from
    // counting as shown.
    return Ui().builtPage == id && ui::IsGadget(kFirstPageControl);
}

void Title(int gadget, const std::string &text) {
    ui::TextGadget(gadget, 0, 0, 0, kTitleHeight, text);
    ui::SetGadgetColor(gadget, ui::kBackColour, kTitleFill);
    ui::SetGadgetColor(gadget, ui::kFrontColour, kTitleText);
    ui::SetGadgetFont(gadget, kFontPage);
}

void StyleBox(int gadget) {
    ui::SetGadgetColor(gadget, ui::kBackColour, kBoxBack);
    ui::SetGadgetColor(gadget, ui::kFrontColour, kBoxText);
    ui::SetGadgetFont(gadget, kFontPage);
}

void PictureList(int gadget, const std::string &column) {
    // A list with no header and full-row selection, showing 32 by 32 pictures.
    ui::ListIconGadget(gadget, 0, 0, 0, 0, column, 0, ui::kListNoHeader | ui::kListFullRowSelect);
    ui::SetGadgetIconSize(gadget, 32, 32);
    StyleBox(gadget);
}

void FillList(int gadget, const std::vector<std::string> &lines) {
    ui::ClearGadgetItems(gadget);
    for (const std::string &line : lines)
        ui::AddGadgetItem(gadget, -1, line);
}

bool KnownGpsChip() {
    const int32_t chip = SelectedDeviceEntry().gpsChip;
    // Only chip values 1 and 2 count as known; every other value, 0 included, does not.
    return chip == 1 || chip == 2;
}

std::string Temps() {
    return Shell().workFolder + "navikit/temps/";
}

// A picture of the site cached under a folder of the documents folder; fetched when missing.
// -1 when the name is not a bare file name or the picture cannot be had.
int CachedPicture(const std::string &folder, const std::string &url, int size) {
    return CachedPictureNamed(folder, AddressFileName(url), size);
}

int CachedPictureNamed(const std::string &folder, const std::string &name, int size) {
    // The cache lasts for the whole run and is keyed by path and size, so one picture can be held
    // at several sizes.
    static std::map<std::pair<std::string, int>, int> loaded;
    if (!IsBareFileName(name)) return -1;
    const std::string path = Shell().workFolder + folder + name;
    if (!os::IsRegularFile(path)) return -1;
    const auto key = std::make_pair(path, size);
    // A cached image is reused only while it is still a valid image. Otherwise it is loaded again
    // and its entry replaced.
    if (const auto found = loaded.find(key); found != loaded.end() && ui::IsImage(found->second))
        return found->second;
    const int image = ui::LoadImage(ui::Any, path);
    // A failed load is not cached, so the next call tries again.
    if (image < 0) return -1;
    // A size of 0 or less keeps the picture at its own size.
    if (size > 0) ui::ResizeImage(image, size, size);
    loaded[key] = image;
    return image;
}

} // namespace contentpage

bool HasZipExtension(const std::string &path) {
    // Only the last four characters are compared, lowercased. "Pack.ZIP" passes, while "zip" and
    // "pack.7zip" do not.
    return path.size() >= 4 && AsciiLower(path.substr(path.size() - 4)) == ".zip";
}

std::vector<std::string> DistinctCategories(const std::vector<std::string> &categories) {
    std::vector<std::string> distinct;
    for (const std::string &category : categories) {
        // Each category is checked against every one kept so far. The first spelling met is the
        // one kept.
        bool seen = false;
        for (const std::string &known : distinct)
            seen = seen || SameTextIgnoringCase(known, category);
        if (!seen) distinct.push_back(category);
    }
    return distinct;
}

void ShowPoiStatus() {
    if (!PageIs(kPagePoiSite)) return;
    const PoiStatus status = ComputePoiStatus(SelectedPoiStatusInput(Ui().selectedCategory));
    ui::SetGadgetText(kPoiSiteMapLine, status.mapLine);
    FillList(kPoiSiteStatus, status.lines);
    // v counts from Basic upward: v = 1 sets the Basic button from variantEnabled[0], and v = 3
    // sets Premium from variantEnabled[2].
    for (int v = 1; v <= 3; ++v)
        ui::DisableGadget(kPoiSiteBasic - (v - 1), !status.variantEnabled[v - 1]);
}

// The builtPage numbers follow the page numbers, which the page header compares on a resize.
static_assert(kPageZones == 2 && kPagePoiMenu == 3 && kPageVoices == 4 && kPageIcons == 5 &&
              kPageReportForm == 7 && kPagePoiSite == 31 && kPagePoiInstaller == 32 &&
              kPagePoiUninstaller == 33);

void RegisterContentPages() {
    // Each section and sub-page pair gets its builder and its event handler together. The zone
    // page is section 1 and the form is section 6.
    RegisterPageBuilder(1, 0, BuildZonePage);
    RegisterPageEventHandler(1, 0, HandleZonePage);
    RegisterPageBuilder(2, 0, BuildPoiMenuPage);
    RegisterPageEventHandler(2, 0, HandlePoiMenuPage);
    RegisterPageBuilder(2, 1, BuildPoiSitePage);
    RegisterPageEventHandler(2, 1, HandlePoiSitePage);
    RegisterPageBuilder(2, 2, BuildInstallerPage);
    RegisterPageEventHandler(2, 2, HandleInstallerPage);
    RegisterPageBuilder(6, 0, BuildFormPage);
    // The remaining pages are registered by RegisterMediaPages.
    RegisterMediaPages();
}
