/*
 * Runs one discovery pass on a worker thread. It reads the settings file and the remembered module
 * location, then lists the crates and their QVXM modules through the QVX server. It opens the
 * chosen module, shows progress and applies the stored settings. Execute picks the steps by mode
 * and hands each window step to the GUI thread through Synchronize. Server calls made inside those
 * steps go through ServeEventsDuring with the host's busy flag set, so events are served while the
 * handlers stay off the shared module record. MessageShown lets only the first message of a run
 * appear, and later steps check it to skip what follows a failure.
 */
#include "InitAndConfigThread.h"

#include "DiscoveryHost.h"
#include "GuiHandOff.h"
#include "IniFile.h"
#include "ServeEvents.h"
#include "StoredSettings.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// The caption of every message this worker shows, failures and notices alike.
const QString MessageCaption = QStringLiteral("Сообщение TInitAndConfigThread::Execute()!!!");
const QString ModuleKindName = QStringLiteral("QVXM");

QString SerialText(const TModuleContext::QvxSerial &serial)
{
    // Serials are fixed-size arrays that need not end in a zero; qstrnlen stops at the array size,
    // so a full 16-byte array gives 16 characters.
    return QString::fromLatin1(serial.data(), qsizetype(qstrnlen(serial.data(), serial.size())));
}

// Copies a zero-terminated text of at most 15 characters; the 16th byte is always zero.
void CopySerial(char *to, const char *from)
{
    std::memset(to, 0, QVX_SERIAL_LEN);
    // Zeroing first means that the bytes after a shorter text are zero too, so two copies of the
    // same serial compare equal byte for byte.
    std::memcpy(to, from, qstrnlen(from, QVX_SERIAL_LEN - 1));
}

QString ModuleInUseText(const QString &crateSerial, int slot)
{
    return QStringLiteral("Модуль QVXM в слоте %1 крейта '%2' занят другой программой!").arg(slot).arg(crateSerial);
}

// A failure that says the server itself is gone or hangs, not just this one module.
bool ServerLost(std::int32_t status)
{
    // Any of these statuses ends the slot scan in ListCrates for the remaining slots and crates.
    return status == QVX_ERR_CONNECT || status == QVX_ERR_TIMEOUT || status == QVX_ERR_CLOSED
        || status == QVX_ERR_PROTOCOL;
}

} // namespace

// Context is a reference to the host's module record, which the GUI thread's handlers share.
TInitAndConfigThread::TInitAndConfigThread(TDiscoveryHost *host, std::uint16_t mode, bool readStored)
    : Mode(mode), ReadStored(readStored), Host(host), Context(host->Module())
{
}

TInitAndConfigThread::~TInitAndConfigThread() = default;

template <class Step> void TInitAndConfigThread::Synchronize(Step &&step)
{
    ::Synchronize(Host->StepContext(), std::forward<Step>(step));
}

template <class Call> auto TInitAndConfigThread::ServeEventsDuring(Call &&call)
{
    // The busy flag keeps the operator's handlers out meanwhile. The operator's input is served
    // too: on X11 a close request is input, and the window must close while the call hangs; the
    // module is left to the run.
    const bool wasBusy = Host->ExchangeHandlerBusy(true);
    // Puts back the old flag on return or on a throw, so a nested use leaves an outer true in
    // place.
    struct Restore {
        TDiscoveryHost *Host;
        bool Busy;
        ~Restore() { Host->ExchangeHandlerBusy(Busy); }
    } restore{Host, wasBusy};
    return ::ServeEventsDuring(std::forward<Call>(call), QEventLoop::AllEvents);
}

void TInitAndConfigThread::Execute()
{
    Context.InitDevicesThreadRunning = true;
    // Cleared per run, so that this run's first message is shown even if the previous run showed
    // one.
    MessageShown = false;
    try {
        msleep(50);
        Synchronize([this] { Prepare(); });
        msleep(100);
        msleep(100);
        // A settings file that could not be created leaves MessageShown set, and the run then
        // skips straight to Finish.
        if (!MessageShown) {
            Synchronize([this] { RestoreWindowPosition(); });
            msleep(100);
            bool failed = false;
            switch (Mode) {
            case dmFullSearch:
                Synchronize([this] { SearchCrates(); });
                msleep(100);
                // A message from the search, such as no crate found, skips opening the module.
                if (!MessageShown) {
                    // A module that does not open now is shown only by its indicator.
                    if (Context.ModuleState == msAnswered)
                        OpenSelectedModule();
                    msleep(100);
                }
                // A full search always ends with the final indicators, whether or not a module
                // opened.
                Synchronize([this] { ShowStatus(true); });
                msleep(100);
                break;
            case dmModuleChanged:
                // Called on the worker's thread directly, not through a hand-off.
                if (!OpenSelectedModule()) {
                    MessageText = QStringLiteral("Не могу проинициализировать модуль в указанном слоте!");
                    // LastOpenStatus, kept by OpenSelectedModule, tells a module held by another
                    // program apart from other failures.
                    if (LastOpenStatus == QVX_ERR_BUSY)
                        MessageText += QStringLiteral("\nМодуль занят другой программой.");
                    failed = true;
                }
                break;
            case dmCrateChanged:
                Synchronize([this] { RefillModuleList(); });
                if (OpenSelectedModule()) {
                    // The crate list counts as valid again only once a module of the new crate
                    // opened; on failure it stays 0 from Prepare, and the crate indicator shows
                    // Bad.
                    Context.CrateListValid = 1;
                } else {
                    MessageText = QStringLiteral("Не могу проинициализировать QVX крейт с модулями в указанном слоте!");
                    if (LastOpenStatus == QVX_ERR_BUSY)
                        MessageText += QStringLiteral("\nМодуль занят другой программой.");
                    failed = true;
                }
                break;
            default:
                break;
            }
            // For a change request the failure message comes before the final status, so the
            // indicators settle only after the operator has closed the message.
            if (Mode == dmModuleChanged || Mode == dmCrateChanged) {
                if (failed)
                    Synchronize([this] { ShowMessage(); });
                // The indicators tell the outcome after a failure too, not "pending" for ever.
                Synchronize([this] { ShowStatus(true); });
                if (!failed)
                    msleep(100);
            }
            // A failed module or crate change, or a failed search, skips applying the settings to
            // the controls.
            if (!MessageShown) {
                Synchronize([this] { ApplySettings(); });
                msleep(100);
            }
        }
    } catch (...) {
        // Any exception thrown in the steps above, including one rethrown from the GUI thread,
        // lands here.
        MessageText = QStringLiteral("Опаньки!!! Поймали неустранимое исключение!!!\nСрочно сообщите разработчику!");
        try {
            // The message and the reset of the discovery state run in one GUI step, so the
            // handlers never see the record half reset.
            Synchronize([this] {
                ShowMessage();
                Context.ResetDiscoveryState();
            });
        } catch (...) {
            // The window is told nothing more; Finish still gives it its controls back.
        }
    }
    msleep(100);
    // Outside the try, so the window gets its controls back after a failure too.
    Synchronize([this] { Finish(); });
}

void TInitAndConfigThread::Prepare()
{
    Host->BeginDiscoveryUi();

    // Without a settings file the run still searches, with no remembered location.
    if (OpenSettingsFile())
        ReadLocation();

    // A mode outside dmModuleChanged..dmFullSearch only takes the window and reads the settings;
    // it changes no search state and shows no status.
    if (Mode < dmModuleChanged || Mode > dmFullSearch)
        return;
    Host->DisableDiscoveryControls();
    // A full search forgets the whole search state, a module change only the module state, and a
    // crate change only the crate list's validity.
    switch (Mode) {
    case dmFullSearch:
        Context.ResetDiscoveryState();
        break;
    case dmModuleChanged:
        Context.ModuleState = msNone;
        break;
    case dmCrateChanged:
        Context.CrateListValid = 0;
        break;
    default:
        break;
    }
    // Every indicator this mode touches shows Pending while the run works.
    ShowStatus(false);
}

bool TInitAndConfigThread::OpenSettingsFile()
{
    const QString path = Host->SettingsPath();
    // Dropped first, so a file from an earlier run is never used.
    SettingsFile.reset();
    if (!QFileInfo::exists(path)) {
        // The defaults go straight into the new file, which appears whole or not at all.
        try {
            // A false result here shows no message; the run searches without a remembered
            // location.
            if (!Host->CreateDefaultIniFile(path))
                return false;
        } catch (const IniError &) {
            MessageText = QStringLiteral("Не могу создать файл настроек!");
            ShowMessage();
            return false;
        }
        // A host that reported success but left no file gets the same message as a failed write.
        if (!QFileInfo::exists(path)) {
            MessageText = QStringLiteral("Не могу создать файл настроек!");
            ShowMessage();
            return false;
        }
    }
    try {
        SettingsFile = std::make_unique<IniFile>(path);
    } catch (const IniError &error) {
        MessageText = error.Message();
    } catch (const std::bad_alloc &) {
        MessageText = QStringLiteral("Не могу выделить память под файл настроек!");
    }
    // Reached when the file could not be parsed or allocated; the error text gets the notice about
    // defaults appended.
    if (!SettingsFile) {
        // A file that cannot be read stops nothing: the run goes on with the defaults, and the
        // file stays as it is. A later failure of the run is reported as well.
        MessageText += QStringLiteral("\nПриложение работает с настройками по умолчанию, файл настроек не изменяется.");
        ShowMessage();
        // The notice counts as shown, but a later failure of this run must still get its own
        // message.
        MessageShown = false;
        // Later steps read the settings through this pointer, so it must not stay empty.
        SettingsFile = DefaultSettingsInMemory();
    }
    return true;
}

void TInitAndConfigThread::ReadLocation()
{
    // The stored location is used on request or when nothing has been selected yet; otherwise the
    // current selection is kept. A stored slot outside 1..QVX_SLOT_COUNT becomes -1, so it matches
    // no module.
    if (ReadStored || Context.SelectedCrate == TModuleContext::NoCrate) {
        const StoredModuleLocation stored = LoadModuleLocation(*SettingsFile);
        Location.CrateSerial = stored.CrateSerial;
        Location.Slot =
            stored.Slot >= 1 && stored.Slot <= QVX_SLOT_COUNT ? std::int16_t(stored.Slot) : std::int16_t(-1);
        return;
    }
    const std::uint16_t crate = Context.SelectedCrate;
    // A crate index past the table leaves Location as it was read before.
    if (crate >= QVX_MAX_CRATES)
        return;
    Location.CrateSerial = SerialText(Context.QvxmCrateSerials[crate]);
    const std::uint16_t module = Context.SelectedModule[crate];
    // A module index at or past QVX_SLOT_COUNT gives slot -1, which matches no module in
    // FindModules.
    Location.Slot = module < QVX_SLOT_COUNT ? std::int16_t(Context.QvxmSlots[crate][module]) : std::int16_t(-1);
}

void TInitAndConfigThread::RestoreWindowPosition()
{
    // The window moves only when stored settings are to be read and a file is present.
    if (!ReadStored || !SettingsFile)
        return;
    const WindowPosition stored = LoadWindowPosition(*SettingsFile);
    Host->MoveWindow(stored.Left, stored.Top);
}

void TInitAndConfigThread::SearchCrates()
{
    MessageShown = false;
    if (FindModules())
        Context.ModuleState = msAnswered;
}

bool TInitAndConfigThread::FindModules()
{
    // Emptied first, so the module list shows no stale entries while the search runs.
    Host->ShowModuleList({}, -1);

    if (!ListCrates())
        return false;
    // The remembered module in use by another program: the rules below choose another one, and
    // the operator is told, lest the wrong sensors be measured.
    bool rememberedBusy = false;
    // True when any busy module matches both the remembered crate serial and the remembered slot.
    for (const ModuleLocation &busy : BusyModules)
        rememberedBusy = rememberedBusy || (busy.CrateSerial == Location.CrateSerial && busy.Slot == Location.Slot);
    // No crate has an openable QVXM; the message says whether the remembered one was merely busy.
    if (Context.QvxmCrateCount == 0) {
        if (rememberedBusy)
            MessageText = ModuleInUseText(Location.CrateSerial, Location.Slot)
                + QStringLiteral("\nДругого модуля QVXM не найдено.");
        else
            MessageText = QStringLiteral("Не могу найти ни одного QVX крейта\nгде бы был установлен модуль ")
                + ModuleKindName + QStringLiteral("!");
        ShowMessage();
        return false;
    }

    // The first QVXM crate whose serial matches the remembered one is chosen; with no match, crate
    // 0 is used.
    std::uint16_t selected = 0;
    for (std::uint16_t k = 0; k < Context.QvxmCrateCount; ++k) {
        if (SerialText(Context.QvxmCrateSerials[k]) == Location.CrateSerial) {
            selected = k;
            break;
        }
    }
    Context.SelectedCrate = selected;
    Context.SelectedModule.fill(0);
    // Checked again because `selected` is 0 both when crate 0 matched and when nothing did; the
    // remembered slot counts only in its own crate, else module 0 is chosen.
    if (SerialText(Context.QvxmCrateSerials[selected]) == Location.CrateSerial) {
        for (std::uint16_t m = 0; m < Context.QvxmModuleCount[selected]; ++m) {
            if (Context.QvxmSlots[selected][m] == Location.Slot) {
                Context.SelectedModule[selected] = m;
                break;
            }
        }
    }

    QStringList crates;
    // Numbered from 1 for the operator, for example "1: " followed by the serial of crate index 0.
    for (std::uint16_t k = 0; k < Context.QvxmCrateCount; ++k)
        crates.append(QString::number(k + 1) + QStringLiteral(": ") + SerialText(Context.QvxmCrateSerials[k]));
    Host->ShowCrateList(crates, Context.SelectedCrate);
    Context.CrateListValid = 1;

    FillModuleList();

    TModuleContext *context = &Context;
    const TModuleContext::QvxSerial crateSerial = Context.QvxmCrateSerials[Context.SelectedCrate];
    const std::uint16_t slot = Context.QvxmSlots[Context.SelectedCrate][Context.SelectedModule[Context.SelectedCrate]];
    // The lambda takes a pointer and copies of the serial and slot; it closes any open module,
    // resets the record and opens the chosen one, and only QVX_OK counts as opened.
    const bool opened = ServeEventsDuring([context, crateSerial, slot] {
                            context->CloseModuleIfOpen();
                            QVXM_Init(&context->Qvxm);
                            return context->OpenModule(crateSerial.data(), slot);
                        })
        == QVX_OK;
    // Shown straight through the host rather than ShowMessage, so MessageShown stays false and the
    // run goes on.
    if (rememberedBusy) {
        QString notice = ModuleInUseText(Location.CrateSerial, Location.Slot);
        notice += opened
            ? QStringLiteral("\nОткрыт модуль QVXM в слоте %1 крейта '%2' (серийный номер %3): проверьте, "
                             "те ли датчики к нему подключены.")
                  .arg(slot)
                  .arg(SerialText(crateSerial),
                       SerialText(Context.QvxmModuleSerials[Context.SelectedCrate]
                                                           [Context.SelectedModule[Context.SelectedCrate]]))
            : QStringLiteral("\nДругой модуль QVXM не открылся.");
        // A notice, not a failure: the run goes on with the module the rules chose.
        DialogResult = Host->ShowWorkerMessage(MessageCaption, notice);
    }
    return opened;
}

bool TInitAndConfigThread::ListCrates()
{
    TModuleContext &context = Context;
    // The crate serials and the busy list are cleared before the server is asked, so a failure
    // leaves neither holding entries from a previous search.
    context.CrateSerials = {};
    BusyModules.clear();
    // Zeroed, so the first row left empty by the server starts with a zero and ends the count loop
    // below.
    char crates[QVX_MAX_CRATES][QVX_SERIAL_LEN];
    std::memset(crates, 0, sizeof crates);
    const bool listed = ServeEventsDuring([&crates] {
        TQVX server;
        QVX_Init(&server);
        server.Slot = 0;
        if (QVX_Open(&server) != QVX_OK || QVX_GetCrates(&server, crates) != QVX_OK)
            return false;
        QVX_Close(&server);
        return true;
    });
    if (!listed) {
        MessageText = QStringLiteral("Не могу найти ни одного QVX крейта!");
        ShowMessage();
        return false;
    }

    context.CrateCount = 0;
    // Rows are taken up to the first empty one or QVX_MAX_CRATES, whichever comes first.
    while (context.CrateCount < QVX_MAX_CRATES && crates[context.CrateCount][0] != 0) {
        CopySerial(context.CrateSerials[context.CrateCount].data(), crates[context.CrateCount]);
        ++context.CrateCount;
    }
    // The call fills copies; the module ids are written back even when listing stopped part-way.
    auto moduleIds = context.CrateModuleIds;
    const auto serials = context.CrateSerials;
    const std::uint16_t crateCount = context.CrateCount;
    const bool modulesListed = ServeEventsDuring([&moduleIds, &serials, crateCount] {
        TQVX crate;
        QVX_Init(&crate);
        crate.Slot = 0;
        for (std::uint16_t i = 0; i < crateCount; ++i) {
            CopySerial(crate.CrateSerial, serials[i].data());
            if (QVX_Open(&crate) != QVX_OK || QVX_GetCrateModules(&crate, moduleIds[i].data()) != QVX_OK)
                return false;
            QVX_Close(&crate);
        }
        return true;
    });
    context.CrateModuleIds = moduleIds;
    if (!modulesListed)
        return false;

    context.QvxmCrateCount = 0;
    context.QvxmCrateSerials = {};
    context.QvxmSlots = {};
    context.QvxmModuleCount = {};
    context.QvxmModuleSerials = {};
    TModuleContext *shared = &context;
    // j counts crates with at least one module that opened, so the QVXM tables are packed: if
    // crates 0 and 2 have such modules and crate 1 has none, rows 0 and 1 hold crates 0 and 2.
    std::uint16_t j = 0;
    bool serverLost = false;
    for (std::uint16_t i = 0; i < crateCount && !serverLost; ++i) {
        for (std::uint16_t k = 0; k < QVX_SLOT_COUNT && !serverLost; ++k) {
            if (context.CrateModuleIds[i][k] != QVX_MODULE_ID_QVXM)
                continue;
            const TModuleContext::QvxSerial crateSerial = context.CrateSerials[i];
            // Slots are numbered from 1, so index k = 0 is slot 1.
            const std::uint16_t slot = k + 1;
            char moduleSerial[QVX_SERIAL_LEN] = {};
            const std::int32_t status = ServeEventsDuring([shared, crateSerial, slot, &moduleSerial] {
                shared->CloseModuleIfOpen();
                const std::int32_t opened = shared->OpenModule(crateSerial.data(), slot);
                if (opened == QVX_OK)
                    CopySerial(moduleSerial, shared->Qvxm.ModuleSerial);
                return opened;
            });
            // A busy module is remembered for the notice in FindModules but never listed.
            if (status == QVX_ERR_BUSY)
                BusyModules.append({SerialText(crateSerial), std::int16_t(slot)});
            if (status == QVX_OK) {
                const std::uint16_t n = context.QvxmModuleCount[j]++;
                context.QvxmSlots[j][n] = slot;
                CopySerial(context.QvxmModuleSerials[j][n].data(), moduleSerial);
            }
            // A server that is gone or hangs answers no later slot either; asking each of
            // them would only keep the window waiting.
            serverLost = ServerLost(status);
        }
        // A crate none of whose modules opened gets no row; row j is reused by the next crate.
        if (context.QvxmModuleCount[j] > 0) {
            context.QvxmCrateSerials[j] = context.CrateSerials[i];
            ++j;
        }
    }
    context.QvxmCrateCount = j;
    // Each probe left its module open, so the last one is closed before the scan returns.
    ServeEventsDuring([shared] {
        shared->CloseModuleIfOpen();
        return 0;
    });
    return true;
}

void TInitAndConfigThread::RefillModuleList()
{
    TModuleContext *context = &Context;
    // The module of the previous crate is closed before the list is rebuilt for the newly selected
    // crate.
    ServeEventsDuring([context] {
        context->CloseModuleIfOpen();
        return 0;
    });
    FillModuleList();
}

void TInitAndConfigThread::FillModuleList()
{
    const std::uint16_t crate = Context.SelectedCrate;
    // A selection past the QVXM crates shows an empty list with nothing selected.
    if (crate >= Context.QvxmCrateCount || crate >= QVX_MAX_CRATES) {
        Host->ShowModuleList({}, -1);
        return;
    }
    const std::uint16_t count = Context.QvxmModuleCount[crate];
    QStringList modules;
    for (std::uint16_t m = 0; m < count; ++m)
        modules.append(QStringLiteral("Слот ") + QString::number(Context.QvxmSlots[crate][m]) + QStringLiteral(": ")
                       + ModuleKindName);
    // A selected index at or past the count shows no selection.
    Host->ShowModuleList(modules, Context.SelectedModule[crate] < count ? Context.SelectedModule[crate] : -1);
}

bool TInitAndConfigThread::OpenSelectedModule()
{
    OpenedModuleName.clear();
    LastOpenStatus = QVX_OK;
    // Closed before anything else, so a failed open leaves no module open.
    Context.CloseModuleIfOpen();
    // The module that was open is closed now, whatever the new one does.
    if (Context.ModuleState == msOpen)
        Context.ModuleState = msNone;
    QVXM_Init(&Context.Qvxm);
    // A request that came before any search has no crate to open.
    if (!Context.HasSelectedModule())
        return false;
    const std::uint16_t crate = Context.SelectedCrate;
    const std::uint16_t slot = Context.QvxmSlots[crate][Context.SelectedModule[crate]];
    // Kept for Execute, which adds the busy notice when the status says the module is in use.
    LastOpenStatus = Context.OpenModule(Context.QvxmCrateSerials[crate].data(), slot);
    if (LastOpenStatus != QVX_OK)
        return false;
    const TQVXM &module = Context.Qvxm;
    OpenedModuleName =
        QString::fromLatin1(module.ModuleName, qsizetype(qstrnlen(module.ModuleName, sizeof module.ModuleName)));
    Context.ModuleState = msOpen;
    return true;
}

void TInitAndConfigThread::ShowStatus(bool done)
{
    TDiscoveryStatus status;
    status.Done = done;
    status.ClearSelectors = !done && Mode == dmFullSearch;
    status.ShowCrate = Mode == dmCrateChanged || Mode == dmFullSearch;
    // Pending while the run works; at the end the crate indicator follows CrateListValid and the
    // module indicator follows whether a module is open.
    status.Crate = !done              ? TDiscoveryLed::Pending
        : Context.CrateListValid != 0 ? TDiscoveryLed::Ok
                                      : TDiscoveryLed::Bad;
    status.ShowModule = Mode >= dmModuleChanged && Mode <= dmFullSearch;
    if (status.ShowModule) {
        if (OpenedModuleName.isEmpty())
            OpenedModuleName = QStringLiteral("???");
        const bool open = done && Context.ModuleState == msOpen;
        status.Module = !done ? TDiscoveryLed::Pending : open ? TDiscoveryLed::Ok : TDiscoveryLed::Bad;
        status.ModuleName = OpenedModuleName;
        if (open) {
            const TQVXM &module = Context.Qvxm;
            status.ModuleSerial = QString::fromLatin1(
                module.ModuleSerial, qsizetype(qstrnlen(module.ModuleSerial, sizeof module.ModuleSerial)));
            status.FirmwareVersion = QString::number(module.FirmwareVersion);
        }
    }
    Host->ShowDiscoveryStatus(status);
}

void TInitAndConfigThread::ShowMessage()
{
    // Only the first message of a run is shown; DialogResult keeps that dialog's result.
    if (MessageShown)
        return;
    MessageShown = true;
    DialogResult = Host->ShowWorkerMessage(MessageCaption, MessageText);
}

void TInitAndConfigThread::ApplySettings()
{
    if (!Host->LoadIniFile(SettingsFile.get())) {
        MessageText = QStringLiteral("Не могу проинициализировать параметры работы приложения!");
        ShowMessage();
    }
}

void TInitAndConfigThread::Finish()
{
    Host->EndDiscoveryUi(Context.ModuleState == msOpen);
    // The settings file is held only for the length of one run.
    SettingsFile.reset();
}
