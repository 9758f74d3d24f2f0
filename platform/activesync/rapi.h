// C interface of the Pocket-PC remote-file library, as the program looks it up by name at run
// time. Paths are UTF-16 (char16_t) with "\" separators; handles are -1 when invalid; BOOL
// results are 1/0. The stand-in in this folder implements it over a local folder.
#pragma once

#include <cstdint>

extern "C" {

// Connection start: the caller fills size (12) and event (-1); the library sets event to a file
// descriptor that becomes readable once the device is ready, and result to the outcome (<0 failed).
struct RapiInitRecord {
    uint32_t size;
    int32_t event;
    int32_t result;
};
static_assert(sizeof(RapiInitRecord) == 12);

struct RapiVersionRecord {
    uint32_t size; // 276
    uint32_t major;
    uint32_t minor;
    uint32_t build;
    uint32_t platform;
    char16_t service[128];
};
static_assert(sizeof(RapiVersionRecord) == 276);

struct RapiFileTime {
    uint32_t low;
    uint32_t high;
};

struct RapiFindRecord {
    uint32_t attributes;
    RapiFileTime creationTime;
    RapiFileTime lastAccessTime;
    RapiFileTime lastWriteTime;
    uint32_t sizeHigh;
    uint32_t sizeLow;
    uint32_t objectId;
    char16_t name[260];
};

struct RapiMemoryStatus {
    uint32_t length;
    uint32_t memoryLoad;
    uint32_t totalPhys;
    uint32_t availPhys;
    uint32_t totalPageFile;
    uint32_t availPageFile;
    uint32_t totalVirtual;
    uint32_t availVirtual;
};

struct RapiStoreInformation {
    uint32_t storeSize;
    uint32_t freeSize;
};

inline constexpr uint32_t kRapiGenericRead = 0x80000000u;
inline constexpr uint32_t kRapiGenericWrite = 0x40000000u;
inline constexpr uint32_t kRapiCreateNew = 1;
inline constexpr uint32_t kRapiCreateAlways = 2;
inline constexpr uint32_t kRapiOpenExisting = 3;
inline constexpr uint32_t kRapiOpenAlways = 4;
inline constexpr uint32_t kRapiTruncateExisting = 5;
inline constexpr uint32_t kRapiAttributeReadOnly = 0x01;
inline constexpr uint32_t kRapiAttributeFolder = 0x10;
inline constexpr uint32_t kRapiAttributeArchive = 0x20;
inline constexpr uint32_t kRapiAttributeNormal = 0x80;
inline constexpr uint32_t kRapiAttributeTemporary = 0x100;
inline constexpr uint32_t kRapiNoAttributes = 0xFFFFFFFFu;
inline constexpr intptr_t kRapiInvalidHandle = -1;

typedef int32_t (*CeRapiInitExFn)(RapiInitRecord *);
typedef int32_t (*CeRapiUninitFn)();
typedef int32_t (*CeGetVersionExFn)(RapiVersionRecord *);
typedef int32_t (*CeGetDesktopDeviceCapsFn)(int32_t);
typedef uint32_t (*CeGetLastErrorFn)();
typedef intptr_t (*CeFindFirstFileFn)(const char16_t *, RapiFindRecord *);
typedef int32_t (*CeFindNextFileFn)(intptr_t, RapiFindRecord *);
typedef int32_t (*CeFindCloseFn)(intptr_t);
typedef intptr_t (*CeCreateFileFn)(const char16_t *, uint32_t access, uint32_t share, void *security,
                                   uint32_t creation, uint32_t flags, intptr_t templateFile);
typedef int32_t (*CeReadFileFn)(intptr_t, void *, uint32_t, uint32_t *, void *overlapped);
typedef int32_t (*CeWriteFileFn)(intptr_t, const void *, uint32_t, uint32_t *, void *overlapped);
typedef int32_t (*CeCloseHandleFn)(intptr_t);
typedef uint32_t (*CeGetFileAttributesFn)(const char16_t *);
typedef int32_t (*CeDeleteFileFn)(const char16_t *);
// Renames a file; fails (183) when the new name exists already.
typedef int32_t (*CeMoveFileFn)(const char16_t *existing, const char16_t *newName);
typedef void (*CeGlobalMemoryStatusFn)(RapiMemoryStatus *);
typedef int32_t (*CeGetStoreInformationFn)(RapiStoreInformation *);
// Space of the store that holds a folder (the object store, or the storage card it is on), in bytes;
// any of the three results may be null.
typedef int32_t (*CeGetDiskFreeSpaceExFn)(const char16_t *folder, uint64_t *freeToCaller, uint64_t *total,
                                          uint64_t *totalFree);

} // extern "C"
