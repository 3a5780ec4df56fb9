/*
 * Runs one discovery and initialisation pass for the main window on a worker thread. Execute
 * orders the steps by Mode and hands each GUI step to the window's thread through Synchronize,
 * pausing between them. Prepare disables the controls and opens the settings file. A full search
 * lists crates and their QVXM modules and opens the remembered one, while the changed-crate and
 * changed-module modes reopen the current choice. ShowStatus paints the indicators, ApplySettings
 * loads the stored parameters and Finish gives the controls back. Library calls inside GUI steps
 * go through ServeEventsDuring so the window keeps repainting. Once a message has been shown,
 * MessageShown makes later steps skip their work.
 */
#include "InitAndConfigThread.h"

#include "IniFile.h"
#include "LedIndicator.h"
#include "MessageDialog.h"
#include "QVXMMainForm.h"
#include "StoredSettings.h"

#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <utility>

namespace {

const QString MessageCaption = QStringLiteral("Сообщение TInitAndConfigThread::Execute()!!!");
const QString ModuleKindName = QStringLiteral("QVXM");
const QColor Lime(0, 255, 0);
const QColor Red(255, 0, 0);

QString SerialText(const TModuleContext::QvxSerial &serial)
{
    // Stops at the first zero byte or at the array's end, so a serial that fills every byte
    // without a terminator still converts.
    return QString::fromLatin1(serial.data(), qsizetype(qstrnlen(serial.data(), serial.size())));
}

// Copies a zero-terminated text of at most 15 characters; the 16th byte is always zero.
void CopySerial(char *to, const char *from)
{
    std::memset(to, 0, QVX_SERIAL_LEN);
    // The length is bounded by QVX_SERIAL_LEN - 1, so the source need not be terminated within
    // that length.
    std::memcpy(to, from, qstrnlen(from, QVX_SERIAL_LEN - 1));
}

QColor ButtonFace()
{
    return QApplication::palette().color(QPalette::Button);
}

// The widget's font at the designed size, or smaller until `text` fits into `room` pixels:
// serial numbers and module items are longer on some crates than the designed fields.
void FitFont(QWidget *widget, const QString &text, int room)
{
    // The designed size is stored as a property on the first call. Later calls then start from it
    // rather than from an already shrunk font.
    const char *const designedSize = "designedPointSize";
    if (!widget->property(designedSize).isValid())
        widget->setProperty(designedSize, widget->font().pointSizeF());
    QFont font = widget->font();
    font.setPointSizeF(widget->property(designedSize).toDouble());
    // Steps down by 0.5 pt and stops at 6 pt even if the text still does not fit. For example, 10
    // pt that is too wide at 10, 9.5 and 9 pt ends at 8.5 pt.
    while (font.pointSizeF() > 6.0 && QFontMetrics(font).horizontalAdvance(text) > room)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    widget->setFont(font);
}

int TextRoom(const QLabel *label)
{
    // Content width less the margin on both sides and two more pixels of slack.
    return label->contentsRect().width() - 2 * label->margin() - 2;
}

int TextRoom(const QComboBox *box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    // Width of the style's edit-field part of the combo box, which leaves out the arrow button,
    // less four pixels.
    return box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width() - 4;
}

// A failure that says the server itself is gone or hangs, not just this one module.
bool ServerLost(std::int32_t status)
{
    return status == QVX_ERR_CONNECT || status == QVX_ERR_TIMEOUT || status == QVX_ERR_CLOSED
        || status == QVX_ERR_PROTOCOL;
}

} // namespace

TInitAndConfigThread::TInitAndConfigThread(TMainForm *form, std::uint16_t mode, bool readStored)
    : Mode(mode), ReadStored(readStored), Form(form)
{
}

TInitAndConfigThread::~TInitAndConfigThread() = default;

template <class Step> void TInitAndConfigThread::Synchronize(Step &&step)
{
    std::exception_ptr failure;
    // BlockingQueuedConnection makes this thread wait until the lambda has run on Form's thread,
    // so the captured references to step and failure stay valid. It must be called from the worker
    // thread only, since a blocking call from Form's own thread deadlocks.
    QMetaObject::invokeMethod(
        Form,
        [&step, &failure] {
            try {
                step();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}

template <class Call> auto TInitAndConfigThread::ServeEventsDuring(Call &&call)
{
    // std::async runs the call on its own thread. A call that finishes within 5 ms returns without
    // touching HandlerBusy or serving events.
    auto result = std::async(std::launch::async, std::forward<Call>(call));
    if (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        // The operator's input waits until the step is over; a close request finds the window
        // busy and leaves the module alone while the call still uses it.
        const bool wasBusy = std::exchange(Form->HandlerBusy, true);
        do
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready);
        // The earlier value is restored rather than false, because this runs inside GUI steps that
        // may already hold the flag.
        Form->HandlerBusy = wasBusy;
    }
    // get() also rethrows an exception that the call threw on the helper thread.
    return result.get();
}

void TInitAndConfigThread::Execute()
{
    Form->ModuleContext.InitDevicesThreadRunning = true;
    // Cleared so that this run's first error can be shown. If Prepare showed one, every step up to
    // Finish is skipped.
    MessageShown = false;
    try {
        msleep(50);
        Synchronize([this] { Prepare(); });
        msleep(100);
        msleep(100);
        if (!MessageShown) {
            Synchronize([this] { RestoreWindowPosition(); });
            msleep(100);
            bool failed = false;
            // A full search runs on the GUI thread, and this thread then opens the module only if
            // the search left it answered. The module and crate modes open the current selection
            // on this thread; the crate mode first refills the module list for the new crate.
            switch (Mode) {
            case dmFullSearch:
                Synchronize([this] { SearchCrates(); });
                msleep(100);
                if (!MessageShown) {
                    // A module that does not open now is shown only by its indicator.
                    if (Form->ModuleContext.ModuleState == msAnswered)
                        OpenSelectedModule();
                    msleep(100);
                }
                Synchronize([this] { ShowStatus(true); });
                msleep(100);
                break;
            case dmModuleChanged:
                if (!OpenSelectedModule()) {
                    MessageText = QStringLiteral("Не могу проинициализировать модуль в указанном слоте!");
                    failed = true;
                }
                break;
            case dmCrateChanged:
                Synchronize([this] { RefillModuleList(); });
                if (OpenSelectedModule()) {
                    Form->ModuleContext.CrateListValid = 1;
                } else {
                    MessageText = QStringLiteral("Не могу проинициализировать QVX крейт с модулями в указанном слоте!");
                    failed = true;
                }
                break;
            default:
                break;
            }
            if (Mode == dmModuleChanged || Mode == dmCrateChanged) {
                if (failed)
                    Synchronize([this] { ShowMessage(); });
                // The indicators tell the outcome after a failure too, not "pending" for ever.
                Synchronize([this] { ShowStatus(true); });
                if (!failed)
                    msleep(100);
            }
            // Settings are applied only while no message has been shown in this run, so a failed
            // search or open leaves the parameters unloaded.
            if (!MessageShown) {
                Synchronize([this] { ApplySettings(); });
                msleep(100);
            }
        }
    } catch (...) {
        // Any exception from a step, including one rethrown by Synchronize, ends the run here. The
        // discovery state is reset on the GUI thread together with the message.
        MessageText = QStringLiteral("Опаньки!!! Поймали неустранимое исключение!!!\nСрочно сообщите разработчику!");
        try {
            Synchronize([this] {
                ShowMessage();
                Form->ModuleContext.ResetDiscoveryState();
            });
        } catch (...) {
            // The window is told nothing more; Finish still gives it its controls back.
        }
    }
    msleep(100);
    // Runs on every path out of the try block, including after the fatal-exception message, so the
    // controls, the cursor and the pop-up menu come back.
    Synchronize([this] { Finish(); });
}

void TInitAndConfigThread::Prepare()
{
    auto &ui = Form->ui;
    // No pop-up menu while the run changes the window under it.
    Form->setContextMenuPolicy(Qt::NoContextMenu);
    ui.MainLMDPageControl->setEnabled(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    CursorOverridden = true;

    // The flag is set around the page switch and the panel hiding so that the change signals they
    // emit do not reach the operator handlers.
    Form->HandlerBusy = true;
    ui.MainLMDPageControl->setCurrentIndex(0);
    ui.StartMultimeterLMDSimplePanel->hide();
    Form->HandlerBusy = false;

    // Without a settings file the run still searches, with no remembered location.
    if (OpenSettingsFile())
        ReadLocation();

    // For a mode outside dmModuleChanged..dmFullSearch, only the settings file and the location
    // are read: no controls are disabled and no state is reset.
    if (Mode < dmModuleChanged || Mode > dmFullSearch)
        return;
    Form->HandlerBusy = true;
    Form->SetControlsEnabled(ui.ModuleDetectionLMDGroupBox, false);
    Form->SetControlsEnabled(ui.MainLMDSimplePanel, false);
    Form->HandlerBusy = false;
    // Each mode forgets only what it will rebuild: the whole discovery, the module state, or the
    // validity of the crate list.
    switch (Mode) {
    case dmFullSearch:
        Form->ModuleContext.ResetDiscoveryState();
        break;
    case dmModuleChanged:
        Form->ModuleContext.ModuleState = 0;
        break;
    case dmCrateChanged:
        Form->ModuleContext.CrateListValid = 0;
        break;
    default:
        break;
    }
    // Paints the indicators as pending before any library call is made.
    ShowStatus(false);
}

bool TInitAndConfigThread::OpenSettingsFile()
{
    const QString path = Form->SettingsPath();
    // Dropped first, so a failure leaves SettingsFile empty. A message is shown on every failure
    // except a false return from CreateDefaultIniFile without a throw.
    SettingsFile.reset();
    if (!QFileInfo::exists(path)) {
        // The defaults go straight into the new file, which appears whole or not at all.
        try {
            if (!Form->CreateDefaultIniFile(path))
                return false;
        } catch (const IniError &) {
            MessageText = QStringLiteral("Не могу создать файл настроек!");
            ShowMessage();
            return false;
        }
        // Also catches a creation that reported success but left no file behind.
        if (!QFileInfo::exists(path)) {
            MessageText = QStringLiteral("Не могу создать файл настроек!");
            ShowMessage();
            return false;
        }
    }
    try {
        SettingsFile = std::make_unique<IniFile>(path);
    } catch (const std::exception &) {
        MessageText = QStringLiteral("Не могу выделить память под файл настроек!");
        ShowMessage();
        return false;
    }
    return true;
}

void TInitAndConfigThread::ReadLocation()
{
    // With ReadStored, or before any crate was chosen, the location comes from the settings file,
    // and a slot outside 1..QVX_SLOT_COUNT becomes -1. Otherwise it is the current selection: for
    // crate 2 with module index 0, it takes that crate's serial and QvxmSlots[2][0].
    if (ReadStored || Form->ModuleContext.SelectedCrate == TModuleContext::NoCrate) {
        const StoredModuleLocation stored = loadModuleLocation(*SettingsFile);
        Location.CrateSerial = stored.crateSerial;
        Location.Slot =
            stored.slot >= 1 && stored.slot <= QVX_SLOT_COUNT ? std::int16_t(stored.slot) : std::int16_t(-1);
        return;
    }
    const std::uint16_t crate = Form->ModuleContext.SelectedCrate;
    // An out-of-range crate index leaves Location as it was.
    if (crate >= QVX_MAX_CRATES)
        return;
    Location.CrateSerial = SerialText(Form->ModuleContext.QvxmCrateSerials[crate]);
    const std::uint16_t module = Form->ModuleContext.SelectedModule[crate];
    Location.Slot =
        module < QVX_SLOT_COUNT ? std::int16_t(Form->ModuleContext.QvxmSlots[crate][module]) : std::int16_t(-1);
}

void TInitAndConfigThread::RestoreWindowPosition()
{
    // Acts only with ReadStored and an open file; a coordinate stored as -1 keeps the window's
    // current one.
    if (!ReadStored || !SettingsFile)
        return;
    const WindowPosition stored = loadWindowPosition(*SettingsFile);
    QPoint position = Form->pos();
    if (stored.top != -1)
        position.setY(stored.top);
    if (stored.left != -1)
        position.setX(stored.left);
    Form->move(position);
}

void TInitAndConfigThread::SearchCrates()
{
    MessageShown = false;
    if (FindModules())
        Form->ModuleContext.ModuleState = 1;
}

// Lists the crates and chooses the crate whose serial matches Location, else index 0, and the
// module in its remembered slot, else index 0. It then fills both selectors and opens that module,
// returning true only when the open succeeds.
bool TInitAndConfigThread::FindModules()
{
    auto &ui = Form->ui;
    ui.ModulesComboBox->clear();
    ui.ModulesComboBox->setCurrentIndex(-1);
    ui.ModulesComboBox->setMaxVisibleItems(0);

    if (!ListCrates())
        return false;
    if (Form->ModuleContext.QvxmCrateCount == 0) {
        MessageText = QStringLiteral("Не могу найти ни одного QVX крейта\nгде бы был установлен модуль ")
            + ModuleKindName + QStringLiteral("!");
        ShowMessage();
        return false;
    }

    std::uint16_t selected = 0;
    for (std::uint16_t k = 0; k < Form->ModuleContext.QvxmCrateCount; ++k) {
        if (SerialText(Form->ModuleContext.QvxmCrateSerials[k]) == Location.CrateSerial) {
            selected = k;
            break;
        }
    }
    Form->ModuleContext.SelectedCrate = selected;
    Form->ModuleContext.SelectedModule.fill(0);
    // Checked again because selected stays 0 when no serial matched. Only a real match looks up
    // the remembered slot.
    if (SerialText(Form->ModuleContext.QvxmCrateSerials[selected]) == Location.CrateSerial) {
        for (std::uint16_t m = 0; m < Form->ModuleContext.QvxmModuleCount[selected]; ++m) {
            if (Form->ModuleContext.QvxmSlots[selected][m] == Location.Slot) {
                Form->ModuleContext.SelectedModule[selected] = m;
                break;
            }
        }
    }

    QComboBox *crates = ui.QvxCratesComboBox;
    crates->setCurrentIndex(-1);
    crates->clear();
    for (std::uint16_t k = 0; k < Form->ModuleContext.QvxmCrateCount; ++k)
        crates->addItem(QString::number(k + 1) + QStringLiteral(": ")
                        + SerialText(Form->ModuleContext.QvxmCrateSerials[k]));
    crates->setMaxVisibleItems(Form->ModuleContext.QvxmCrateCount);
    // The longest item by character count decides how far the font shrinks.
    QString longest;
    for (int k = 0; k < crates->count(); ++k)
        longest = std::max(longest, crates->itemText(k),
                           [](const QString &a, const QString &b) { return a.size() < b.size(); });
    FitFont(crates, longest, TextRoom(crates));
    crates->setCurrentIndex(Form->ModuleContext.SelectedCrate);
    Form->ModuleContext.CrateListValid = 1;

    FillModuleList();

    TQVXM *module = &Form->ModuleContext.Qvxm;
    const TModuleContext::QvxSerial crateSerial =
        Form->ModuleContext.QvxmCrateSerials[Form->ModuleContext.SelectedCrate];
    const std::uint16_t slot =
        Form->ModuleContext.QvxmSlots[Form->ModuleContext.SelectedCrate]
                                     [Form->ModuleContext.SelectedModule[Form->ModuleContext.SelectedCrate]];
    return ServeEventsDuring([module, crateSerial, slot] {
               if (QVXM_IsOpened(module) == QVX_OK)
                   QVXM_Close(module);
               QVXM_Init(module);
               return QVXM_Open(module, ServerAddress, ServerPort, crateSerial.data(), slot);
           })
        == QVX_OK;
}

// Works in three phases. It asks the server for the crate serials, asks each crate for the module
// id of every slot, then opens each slot that holds a QVXM to record its serial. Crates with at
// least one opened QVXM are packed into the Qvxm arrays from index 0, so QvxmCrateCount can be
// smaller than CrateCount.
bool TInitAndConfigThread::ListCrates()
{
    TMainForm &form = *Form;
    form.ModuleContext.CrateSerials = {};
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

    form.ModuleContext.CrateCount = 0;
    // The list ends at the first empty serial or at QVX_MAX_CRATES.
    while (form.ModuleContext.CrateCount < QVX_MAX_CRATES && crates[form.ModuleContext.CrateCount][0] != 0) {
        CopySerial(form.ModuleContext.CrateSerials[form.ModuleContext.CrateCount].data(),
                   crates[form.ModuleContext.CrateCount]);
        ++form.ModuleContext.CrateCount;
    }
    auto moduleIds = form.ModuleContext.CrateModuleIds;
    const auto serials = form.ModuleContext.CrateSerials;
    const std::uint16_t crateCount = form.ModuleContext.CrateCount;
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
    // Written back after the call also when a crate failed, so the ids read before the failure are
    // kept.
    form.ModuleContext.CrateModuleIds = moduleIds;
    if (!modulesListed)
        return false;

    form.ModuleContext.QvxmCrateCount = 0;
    form.ModuleContext.QvxmCrateSerials = {};
    form.ModuleContext.QvxmSlots = {};
    form.ModuleContext.QvxmModuleCount = {};
    form.ModuleContext.QvxmModuleSerials = {};
    TQVXM *module = &form.ModuleContext.Qvxm;
    std::uint16_t j = 0;
    bool serverLost = false;
    // j counts the crates that hold an opened QVXM. For example, with two crates and a QVXM opened
    // only in crate 1, slot 3, the result is QvxmCrateSerials[0] set to crate 1's serial,
    // QvxmSlots[0][0] = 3, and j ending at 1.
    for (std::uint16_t i = 0; i < crateCount && !serverLost; ++i) {
        for (std::uint16_t k = 0; k < QVX_SLOT_COUNT && !serverLost; ++k) {
            if (form.ModuleContext.CrateModuleIds[i][k] != QVX_MODULE_ID_QVXM)
                continue;
            const TModuleContext::QvxSerial crateSerial = form.ModuleContext.CrateSerials[i];
            // Slots are numbered from 1, while k counts from 0.
            const std::uint16_t slot = k + 1;
            char moduleSerial[QVX_SERIAL_LEN] = {};
            const std::int32_t status = ServeEventsDuring([module, crateSerial, slot, &moduleSerial] {
                if (QVXM_IsOpened(module) == QVX_OK)
                    QVXM_Close(module);
                const std::int32_t opened = QVXM_Open(module, ServerAddress, ServerPort, crateSerial.data(), slot);
                if (opened == QVX_OK)
                    CopySerial(moduleSerial, module->ModuleSerial);
                return opened;
            });
            if (status == QVX_OK) {
                const std::uint16_t n = form.ModuleContext.QvxmModuleCount[j]++;
                form.ModuleContext.QvxmSlots[j][n] = slot;
                CopySerial(form.ModuleContext.QvxmModuleSerials[j][n].data(), moduleSerial);
            }
            // A server that is gone or hangs answers no later slot either; asking each of
            // them would only keep the window waiting.
            serverLost = ServerLost(status);
        }
        if (form.ModuleContext.QvxmModuleCount[j] > 0) {
            form.ModuleContext.QvxmCrateSerials[j] = form.ModuleContext.CrateSerials[i];
            ++j;
        }
    }
    form.ModuleContext.QvxmCrateCount = j;
    // Closes the last module opened, so the listing leaves nothing open.
    ServeEventsDuring([module] {
        if (QVXM_IsOpened(module) == QVX_OK)
            QVXM_Close(module);
        return 0;
    });
    return true;
}

// Closes whatever is open and rebuilds the module selector for the crate already chosen, without a
// new search.
void TInitAndConfigThread::RefillModuleList()
{
    TQVXM *module = &Form->ModuleContext.Qvxm;
    ServeEventsDuring([module] {
        if (QVXM_IsOpened(module) == QVX_OK)
            QVXM_Close(module);
        return 0;
    });
    FillModuleList();
}

void TInitAndConfigThread::FillModuleList()
{
    QComboBox *modules = Form->ui.ModulesComboBox;
    modules->setCurrentIndex(-1);
    modules->clear();
    const std::uint16_t crate = Form->ModuleContext.SelectedCrate;
    // Without a valid crate the selector stays empty.
    if (crate >= Form->ModuleContext.QvxmCrateCount || crate >= QVX_MAX_CRATES)
        return;
    const std::uint16_t count = Form->ModuleContext.QvxmModuleCount[crate];
    for (std::uint16_t m = 0; m < count; ++m)
        modules->addItem(QStringLiteral("Слот ") + QString::number(Form->ModuleContext.QvxmSlots[crate][m])
                         + QStringLiteral(": ") + ModuleKindName);
    modules->setMaxVisibleItems(count);
    QString longest;
    for (int m = 0; m < modules->count(); ++m)
        longest = std::max(longest, modules->itemText(m),
                           [](const QString &a, const QString &b) { return a.size() < b.size(); });
    FitFont(modules, longest, TextRoom(modules));
    // An index past the count selects nothing.
    modules->setCurrentIndex(
        Form->ModuleContext.SelectedModule[crate] < count ? Form->ModuleContext.SelectedModule[crate] : -1);
}

// Runs on the worker thread and calls the library directly. ModuleState becomes 2 only on success,
// and OpenedModuleName then holds the module's name for the status tooltip.
bool TInitAndConfigThread::OpenSelectedModule()
{
    OpenedModuleName.clear();
    TQVXM *module = &Form->ModuleContext.Qvxm;
    if (QVXM_IsOpened(module) == QVX_OK)
        QVXM_Close(module);
    // The module that was open is closed now, whatever the new one does.
    if (Form->ModuleContext.ModuleState == 2)
        Form->ModuleContext.ModuleState = 0;
    QVXM_Init(module);
    // A request that came before any search has no crate to open.
    if (!Form->ModuleContext.HasSelectedModule())
        return false;
    const std::uint16_t crate = Form->ModuleContext.SelectedCrate;
    const std::uint16_t slot = Form->ModuleContext.QvxmSlots[crate][Form->ModuleContext.SelectedModule[crate]];
    if (QVXM_Open(module, ServerAddress, ServerPort, Form->ModuleContext.QvxmCrateSerials[crate].data(), slot)
        != QVX_OK)
        return false;
    OpenedModuleName =
        QString::fromLatin1(module->ModuleName, qsizetype(qstrnlen(module->ModuleName, sizeof module->ModuleName)));
    Form->ModuleContext.ModuleState = 2;
    return true;
}

// With done false the indicators are painted as pending; with done true they show OK or BAD. The
// crate indicator changes only in the crate and full-search modes, and the module part in all
// three discovery modes.
void TInitAndConfigThread::ShowStatus(bool done)
{
    auto &ui = Form->ui;
    // Keeps and restores the flag, because this is called both from Prepare and through its own
    // Synchronize.
    const bool wasBusy = std::exchange(Form->HandlerBusy, true);

    const QString caption = done
        ? QStringLiteral("QVXM_metr - %1.%2.%3").arg(QVXM_VERSION_MAJOR).arg(QVXM_VERSION_MINOR).arg(QVXM_VERSION_PATCH)
        : Form->InitialCaption;
    Form->setWindowTitle(caption);
    QCoreApplication::setApplicationName(caption);

    if (!done && Mode == dmFullSearch)
        ui.QvxCratesComboBox->clear();
    if (Mode == dmCrateChanged || Mode == dmFullSearch) {
        if (!done) {
            ui.QvxCrateStatusLed->setColor(ButtonFace());
            ui.QvxCrateStatusLed->setToolTip(QStringLiteral("Статус QVX крейта -> ???"));
        } else if (Form->ModuleContext.CrateListValid) {
            ui.QvxCrateStatusLed->setColor(Lime);
            ui.QvxCrateStatusLed->setToolTip(QStringLiteral("Статус QVX крейта -> OK"));
        } else {
            ui.QvxCrateStatusLed->setColor(Red);
            ui.QvxCrateStatusLed->setToolTip(QStringLiteral("Статус QVX крейта -> BAD"));
        }
    }
    if (Mode >= dmModuleChanged && Mode <= dmFullSearch) {
        if (!done && Mode == dmFullSearch)
            ui.ModulesComboBox->clear();
        // An empty name shows as question marks in the tooltip.
        if (OpenedModuleName.isEmpty())
            OpenedModuleName = QStringLiteral("???");
        const bool open = done && Form->ModuleContext.ModuleState == 2;
        QString suffix;
        if (!done) {
            ui.ModuleStatusLed->setColor(ButtonFace());
            suffix = QStringLiteral("'-> ???");
        } else if (open) {
            ui.ModuleStatusLed->setColor(Lime);
            suffix = QStringLiteral("' -> OK");
        } else {
            ui.ModuleStatusLed->setColor(Red);
            suffix = QStringLiteral("' -> BAD");
        }
        ui.ModuleStatusLed->setToolTip(QStringLiteral("Статус модуля '") + OpenedModuleName + suffix);

        const TQVXM &module = Form->ModuleContext.Qvxm;
        const QString serial = open
            ? QString::fromLatin1(module.ModuleSerial,
                                  qsizetype(qstrnlen(module.ModuleSerial, sizeof module.ModuleSerial)))
            : QStringLiteral("????????");
        FitFont(ui.ModuleSerialNumberLMDLabel, serial, TextRoom(ui.ModuleSerialNumberLMDLabel));
        ui.ModuleSerialNumberLMDLabel->setText(serial);
        QLabel *firmware = ui.ModuleFirmwareVersionLMDLabel;
        if (open) {
            firmware->setText(QString::number(module.FirmwareVersion));
        } else {
            // The label's palette is reset only on this path; an open module keeps whatever
            // palette the label had.
            QPalette palette = firmware->palette();
            palette.setColor(QPalette::Window, ButtonFace());
            palette.setColor(QPalette::WindowText, Qt::black);
            firmware->setPalette(palette);
            firmware->setText(QStringLiteral("????????"));
        }
        firmware->update();
    }
    Form->HandlerBusy = wasBusy;
}

void TInitAndConfigThread::ShowMessage()
{
    // Shows at most one message while MessageShown stays set. DialogResult keeps MessageDialog's
    // return.
    if (MessageShown)
        return;
    MessageShown = true;
    MESSAGE_DIALOG_PARS pars;
    pars.Caption = MessageCaption;
    pars.Kind = mdError;
    pars.Buttons = QMessageBox::Ok;
    pars.ButtonCaptions = {QStringLiteral("Принято")};
    pars.Text = MessageText;
    DialogResult = MessageDialog(Form, pars);
}

void TInitAndConfigThread::ApplySettings()
{
    // SettingsFile may be empty if it could not be opened, and LoadIniFile then receives a null
    // pointer.
    if (!Form->LoadIniFile(SettingsFile.get())) {
        MessageText = QStringLiteral("Не могу проинициализировать параметры работы приложения!");
        ShowMessage();
    }
}

void TInitAndConfigThread::Finish()
{
    auto &ui = Form->ui;
    // The detection controls are enabled in every case, while the measuring controls are enabled
    // only with an open module (ModuleState 2). The save button is enabled only when autosave is
    // off.
    Form->HandlerBusy = true;
    Form->SetControlsEnabled(ui.ModuleDetectionLMDGroupBox, true);
    ui.SaveSettingsButton->setEnabled(!ui.AutoSaveSettingsLMDCheckBox->isChecked());
    ui.ModuleDetectionLMDGroupBox->update();
    ui.MainLMDSimplePanel->setEnabled(true);
    ui.MainLMDPageControl->setEnabled(true);
    ui.MultimeterLMDTabSheet->setEnabled(true);
    if (Form->ModuleContext.ModuleState == 2) {
        ui.AdcStreamLMDSimplePanel->setEnabled(true);
        Form->SetControlsEnabled(ui.AdcGroupParsLMDGroupBox, true);
        ui.AdcIndividualParsLMDGroupBox->setEnabled(true);
        ui.AdcIndividualParsLMDScrollBox->setEnabled(true);
        ui.AdcIndividualParsLMDSimplePanel->setEnabled(true);
        Form->EnableChannelFrames();
        ui.StartMultimeterLMDSpeedButton->setEnabled(true);
        ui.StartMultimeterLMDSimplePanel->show();
        ui.MultimeterLMDSimplePanel->setEnabled(true);
    }
    Form->HandlerBusy = false;
    // The settings file is closed here, and each run opens its own.
    SettingsFile.reset();
    // The pop-up menu is back once the run is over.
    Form->setContextMenuPolicy(Qt::CustomContextMenu);
    // The cursor is restored only if Prepare overrode it, and only once.
    if (std::exchange(CursorOverridden, false))
        QGuiApplication::restoreOverrideCursor();
}
