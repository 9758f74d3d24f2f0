// The device page: device list, report, map list, memory gauge and their commands.
#include "includes/include_tomtom.h"

namespace {

// True while the page's gadgets exist.
bool pageShown = false;

} // namespace

void ShowDevicePage() {
    pageShown = true;
}

void BuildDeviceReport() {
    if (!pageShown) return;
}
