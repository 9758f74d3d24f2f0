#include "includes/include_tomtom.h"

// Discovery is not connected yet: no device is ever found.
void ScanDevices() {}
int CheckHardwareChange() { return 1; }
