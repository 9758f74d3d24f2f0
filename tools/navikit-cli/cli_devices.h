// Shared by the device commands of navikit-cli.
#pragma once

// Prepares what the program's start-up would (work folder, link addresses, model table) and scans.
void PrepareDeviceScan();
