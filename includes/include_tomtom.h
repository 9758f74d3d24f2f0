// Device table and discovery of every connected navigator.
#pragma once

// Full scan of every family of navigator into the device table.
void ScanDevices();

// Cheap check for the device watch: 1 unchanged, 0 a device was added, -1 one was removed.
int CheckHardwareChange();
