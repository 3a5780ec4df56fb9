/*
 * Reads what the crate server holds and picks a module from it. ListCrates opens one connection at
 * slot 0 to get the crate serials, then one connection per crate to read its slot ids, and closes
 * each connection whatever its status. ChooseModule and ListingText only read the resulting
 * listings. ChooseModule picks a crate and slot by the given filters. ListingText describes every
 * occupied slot, briefly opening each QVXM for its serial and firmware.
 */
#include "MeterDiscovery.h"

#include "qvxapi.h"
#include "qvxmapi.h"

#include <cstring>

std::int32_t ListCrates(std::vector<CrateListing> &crates)
{
    crates.clear();
    // Zero-filled, so the first serial the server leaves empty marks the end of the list.
    char serials[QVX_MAX_CRATES][QVX_SERIAL_LEN] = {};
    TQVX server;
    QVX_Init(&server);
    server.Slot = 0;
    // The connection is closed below whether or not opening it succeeded, and only then is the
    // status acted on.
    std::int32_t status = QVX_Open(&server);
    if (status == QVX_OK)
        status = QVX_GetCrates(&server, serials);
    QVX_Close(&server);
    if (status != QVX_OK)
        return status;
    // Stops at the first empty serial or at the end of the array, whichever comes first.
    for (int c = 0; c < QVX_MAX_CRATES && serials[c][0] != 0; ++c) {
        CrateListing listing;
        // qstrnlen is bounded by the buffer, so a serial that fills all QVX_SERIAL_LEN bytes
        // without a zero still gives at most that many characters.
        listing.Serial = QString::fromLatin1(serials[c], qsizetype(qstrnlen(serials[c], QVX_SERIAL_LEN)));
        TQVX crate;
        QVX_Init(&crate);
        crate.Slot = 0;
        // The whole buffer is copied and then its last byte is set to zero, so CrateSerial always
        // ends in a terminator.
        std::memcpy(crate.CrateSerial, serials[c], QVX_SERIAL_LEN);
        crate.CrateSerial[QVX_SERIAL_LEN - 1] = 0;
        listing.ModulesStatus = QVX_Open(&crate);
        if (listing.ModulesStatus == QVX_OK)
            listing.ModulesStatus = QVX_GetCrateModules(&crate, listing.ModuleIds.data());
        QVX_Close(&crate);
        // A crate whose slots cannot be read is still listed, with its ids zeroed and its status
        // kept. The function as a whole still returns QVX_OK.
        if (listing.ModulesStatus != QVX_OK)
            listing.ModuleIds.fill(0);
        crates.push_back(listing);
    }
    return QVX_OK;
}

bool ChooseModule(const std::vector<CrateListing> &crates, const QString &crate, int slot, QString &crateSerial,
                  int &chosenSlot, QString &error)
{
    bool crateFound = false;
    // Crates are searched in listed order and slots from 1 upward, and the first match wins. With
    // no crate named and slot 0, this is the lowest QVXM slot of the first crate that has one.
    for (const CrateListing &listing : crates) {
        if (!crate.isEmpty() && listing.Serial != crate)
            continue;
        crateFound = true;
        for (int s = 1; s <= QVX_SLOT_COUNT; ++s) {
            // ModuleIds is zero-based, so slot s is at s - 1.
            if ((slot == 0 || s == slot) && listing.ModuleIds[std::size_t(s - 1)] == QVX_MODULE_ID_QVXM) {
                crateSerial = listing.Serial;
                chosenSlot = s;
                return true;
            }
        }
    }
    // The most specific cause is reported: an unknown crate first, then an empty slot, then no
    // module at all. If the named crate existed, its serial is added.
    if (!crate.isEmpty() && !crateFound)
        error = QStringLiteral("крейт '%1' не найден").arg(crate);
    else if (slot != 0)
        error = QStringLiteral("в слоте %1 нет модуля QVXM").arg(slot);
    else
        error = QStringLiteral("модуль QVXM не найден");
    if (!crate.isEmpty() && crateFound)
        error += QStringLiteral(" (крейт '%1')").arg(crate);
    return false;
}

QString ListingText(const std::vector<CrateListing> &crates)
{
    QString text;
    for (const CrateListing &listing : crates) {
        const QString head = QStringLiteral("crate ") + listing.Serial;
        text += head + QLatin1Char('\n');
        // An unreadable crate gets two lines, its head and the reason, and none of its slots are
        // shown.
        if (listing.ModulesStatus != QVX_OK) {
            text += head + QStringLiteral(" slots unreadable: ")
                + QString::fromLatin1(QVX_StatusName(listing.ModulesStatus)) + QLatin1Char('\n');
            continue;
        }
        for (int s = 1; s <= QVX_SLOT_COUNT; ++s) {
            const std::uint16_t id = listing.ModuleIds[std::size_t(s - 1)];
            // Empty slots are skipped. Other module types are shown by id as four upper-case hex
            // digits, zero-padded.
            if (id == QVX_MODULE_ID_EMPTY)
                continue;
            const QString slotHead = head + QStringLiteral(" slot ") + QString::number(s);
            if (id != QVX_MODULE_ID_QVXM) {
                text += slotHead + QStringLiteral(" module 0x")
                    + QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper() + QLatin1Char('\n');
                continue;
            }
            // Each QVXM is opened at the default address and port only to read its serial and
            // firmware. It is then closed whether or not it opened.
            TQVXM module;
            QVXM_Init(&module);
            const QByteArray serial = listing.Serial.toLatin1();
            const std::int32_t status =
                QVXM_Open(&module, QVX_DEFAULT_ADDRESS, QVX_DEFAULT_PORT, serial.constData(), std::uint16_t(s));
            if (status == QVX_OK)
                text += slotHead + QStringLiteral(" QVXM serial ")
                    + QString::fromLatin1(module.ModuleSerial, qsizetype(qstrnlen(module.ModuleSerial, 16)))
                    + QStringLiteral(" firmware ") + QString::number(module.FirmwareVersion) + QLatin1Char('\n');
            else
                text += slotHead + QStringLiteral(" QVXM does not open: ") + QString::fromLatin1(QVX_StatusName(status))
                    + QLatin1Char('\n');
            QVXM_Close(&module);
        }
    }
    return text;
}
