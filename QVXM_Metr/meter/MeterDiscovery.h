#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

// What the crate server holds, read through the client libraries.
struct CrateListing {
    QString Serial;
    std::array<std::uint16_t, 16> ModuleIds{}; // per slot 1..16; 0 empty
    std::int32_t ModulesStatus = 0; // of the slot query; the ids are zero when it failed
};

// Lists the crates and their slots. Returns the library's status; non-zero when the server
// cannot be reached or does not list its crates.
std::int32_t ListCrates(std::vector<CrateListing> &crates);

// The crate and slot to open: the named ones, or the first QVXM found. False with the message
// when there is none.
bool ChooseModule(const std::vector<CrateListing> &crates, const QString &crate, int slot, QString &crateSerial,
                  int &chosenSlot, QString &error);

// One line per crate and per occupied slot, the serial number and firmware of each QVXM.
QString ListingText(const std::vector<CrateListing> &crates);
