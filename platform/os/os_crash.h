// The crash record as the report mode reads and removes it.
#pragma once

#include "platform/os/os.h"

#include <string>

namespace os {

// Folder where the fault handler leaves its records: TMPDIR, else /tmp (no trailing "/").
std::string CrashRecordFolder();
// The facts of a record's text ("key=value" lines); false when no line holds a fact.
bool ParseCrashRecord(const std::string &text, CrashRecord &record);
// Deletes the file only when it is a record of ours: "navikit-crash-<pid>.txt" directly in
// CrashRecordFolder(), a plain file (no link) of the current user. True when it was deleted.
bool RemoveCrashRecord(const std::string &path);

} // namespace os
