#pragma once

#include "qvxapi.h"
#include "qvxmapi.h"

#include <array>
#include <atomic>
#include <cstdint>

// The crate server the program talks to, as the client libraries take its address.
inline constexpr std::uint32_t CrateServerAddress = 0x7F000001u; // 127.0.0.1
inline constexpr std::uint16_t CrateServerPort = 11111;

// What the discovery has reached with the selected module.
enum TModuleState : std::uint8_t {
    msNone = 0, // nothing found yet, or the last search failed
    msAnswered = 1, // a QVXM crate was found and its selected module answered
    msOpen = 2, // the selected module is open in the module record
};

// Discovery modes of the discovery worker.
enum TDiscoveryMode : std::uint16_t { dmModuleChanged = 1, dmCrateChanged = 2, dmFullSearch = 3 };

// The state that the workers share with the window, with no widget in it: the module record,
// the discovery tables and the flags the workers raise. The window owns one for the life of
// the program; a worker borrows it while it runs, and the module record is used by one
// thread at a time.
struct TModuleContext {
    // Serial numbers are zero-terminated within 16 bytes.
    using QvxSerial = std::array<char, QVX_SERIAL_LEN>;
    static constexpr std::uint16_t NoCrate = 0xFFFF;

    TQVXM Qvxm{};

    std::uint16_t CrateCount = 0;
    std::array<QvxSerial, QVX_MAX_CRATES> CrateSerials{};
    std::array<std::array<std::uint16_t, QVX_SLOT_COUNT>, QVX_MAX_CRATES> CrateModuleIds{};
    std::uint16_t QvxmCrateCount = 0;
    std::array<QvxSerial, QVX_MAX_CRATES> QvxmCrateSerials{};
    std::array<std::uint16_t, QVX_MAX_CRATES> QvxmModuleCount{};
    std::array<std::array<std::uint16_t, QVX_SLOT_COUNT>, QVX_MAX_CRATES> QvxmSlots{};
    std::array<std::array<QvxSerial, QVX_SLOT_COUNT>, QVX_MAX_CRATES> QvxmModuleSerials{};
    std::uint16_t SelectedCrate = NoCrate;
    std::array<std::uint16_t, QVX_MAX_CRATES> SelectedModule{};
    // Both are written by the discovery worker as well.
    std::atomic<std::int32_t> CrateListValid{0};
    std::atomic<std::uint8_t> ModuleState{msNone};

    // Raised by the workers, polled by the window's controller.
    std::atomic<bool> InitDevicesThreadRunning{false};
    std::atomic<bool> MainThreadRunning{false};
    std::atomic<bool> MultimeterStopped{true};

    // CrateListValid and ModuleState back to nothing found.
    void ResetDiscoveryState();
    // The selected crate and its selected module index into the tables.
    bool HasSelectedModule() const;
    // Closes the module record when it is open; a closed record is left alone.
    void CloseModuleIfOpen();
    // Opens the module in `slot` of the crate `crateSerial` on the crate server.
    std::int32_t OpenModule(const char *crateSerial, std::uint16_t slot);
};
