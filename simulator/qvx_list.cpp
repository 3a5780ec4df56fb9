// qvx_list: lists what the crate server serves, through the client libraries only.

#include "qvxapi.h"
#include "qvxmapi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Reads the options, lists the crates through one handle, then reopens that handle for each crate
// to read its slots and opens each QVXM slot to print its name, serial number and firmware
// version. The exit status is 2 for a bad option, 1 when the crate list or any slot read or QVXM
// open fails, and 0 otherwise.
int main(int argc, char **argv)
{
    // The override below is set only when a different port is asked for, so a run without --port
    // leaves the library's own port choice alone.
    uint16_t port = QVX_DEFAULT_PORT;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::puts("Usage: qvx_list [--port N]\n"
                      "\n"
                      "Lists the crates of the crate server on 127.0.0.1, the module identifier of\n"
                      "every slot and the name, serial number and firmware version of every QVXM.\n"
                      "\n"
                      "  --port N   ask the crate server on port N (default 11111)\n"
                      "  --help     this text");
            return 0;
        }
        // A trailing "--port" with no value fails this test and is reported as an unknown option.
        if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
            char *end = nullptr;
            // Base 10 with an end pointer, so "80x" is rejected by the end check; an empty value
            // leaves end at its start and gives 0, which the range check rejects.
            const long v = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || v < 1 || v > 65535) {
                std::fprintf(stderr, "qvx_list: bad port \"%s\"\n", argv[i]);
                return 2;
            }
            port = static_cast<uint16_t>(v);
            continue;
        }
        std::fprintf(stderr, "qvx_list: unknown option \"%s\" (see --help)\n", argv[i]);
        return 2;
    }
    if (port != QVX_DEFAULT_PORT)
        QVX_SetServerPortOverride(port);

    TQVX qvx;
    char crates[QVX_MAX_CRATES][QVX_SERIAL_LEN] = {};
    QVX_Init(&qvx);
    // Slot 0 is set for the crate-level queries, both here and again before the per-crate loop.
    qvx.Slot = 0;
    int32_t r = QVX_Open(&qvx);
    if (r == QVX_OK)
        r = QVX_GetCrates(&qvx, crates);
    // Close runs whether or not the open succeeded; the status of the first failing call is what
    // gets reported.
    QVX_Close(&qvx);
    if (r != QVX_OK) {
        std::fprintf(stderr, "qvx_list: cannot list the crates: %s\n", QVX_StatusName(r));
        return 1;
    }

    // The zero-initialised table makes every unused row start with 0, so the count stops at the
    // first empty serial, with at most QVX_MAX_CRATES rows.
    int count = 0;
    while (count < QVX_MAX_CRATES && crates[count][0])
        ++count;
    std::printf("%d crate(s)\n", count);
    int failures = 0;
    QVX_Init(&qvx);
    qvx.Slot = 0;
    for (int c = 0; c < count; ++c) {
        std::memcpy(qvx.CrateSerial, crates[c], QVX_SERIAL_LEN);
        // Forces a terminator in case a serial fills its whole row.
        qvx.CrateSerial[QVX_SERIAL_LEN - 1] = 0;
        uint16_t ids[QVX_SLOT_COUNT] = {};
        r = QVX_Open(&qvx);
        if (r == QVX_OK)
            r = QVX_GetCrateModules(&qvx, ids);
        QVX_Close(&qvx);
        std::printf("crate %d: %s\n", c + 1, crates[c]);
        if (r != QVX_OK) {
            std::printf("  cannot read the slots: %s\n", QVX_StatusName(r));
            ++failures;
            continue;
        }
        for (int s = 0; s < QVX_SLOT_COUNT; ++s) {
            const uint16_t id = ids[s];
            if (id == QVX_MODULE_ID_EMPTY) {
                std::printf("  slot %2d: 0x0000 (empty)\n", s + 1);
                continue;
            }
            if (id != QVX_MODULE_ID_QVXM) {
                std::printf("  slot %2d: 0x%04X\n", s + 1, id);
                continue;
            }
            TQVXM m;
            QVXM_Init(&m);
            // Slots are numbered from 1 here, so loop index s opens slot s + 1.
            r = QVXM_Open(&m, QVX_DEFAULT_ADDRESS, QVX_DEFAULT_PORT, crates[c], static_cast<uint16_t>(s + 1));
            if (r == QVX_OK) {
                char name[9] = {};
                // ModuleName is copied as 8 bytes into a zeroed 9-byte buffer, so it prints
                // correctly even when all 8 bytes are used.
                std::memcpy(name, m.ModuleName, 8);
                std::printf("  slot %2d: 0x%04X %s serial %s firmware %u\n", s + 1, id, name, m.ModuleSerial,
                            m.FirmwareVersion);
            } else {
                std::printf("  slot %2d: 0x%04X QVXM does not open: %s\n", s + 1, id, QVX_StatusName(r));
                ++failures;
            }
            // Closed on both paths, after a failed open as well.
            QVXM_Close(&m);
        }
    }
    return failures ? 1 : 0;
}
