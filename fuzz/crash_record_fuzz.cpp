// libFuzzer target for the crash record that "--crash-report FILE" reads: any text gives a bounded
// record and a report.
#include "includes/include_error.h"
#include "platform/os/os_crash.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    os::CrashRecord record;
    const bool any = os::ParseCrashRecord(text, record);
    if (!any && text.find('=') != std::string::npos) std::abort();
    if (record.frames.size() > 32) std::abort();
    CrashFacts facts;
    facts.code = record.code;
    facts.codeAddress = record.codeAddress;
    facts.targetAddress = record.targetAddress;
    for (int i = 0; i < 8; ++i)
        facts.registers[i] = record.registers[i];
    if (FormatCrashReport(facts).empty()) std::abort();
    return 0;
}
