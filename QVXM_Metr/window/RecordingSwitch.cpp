/*
 * Adds a checkable menu item that records every frame as CSV files in a chosen folder, and a
 * corner label on the tab row that shows where recording goes. The recorder joins the frame
 * fan-out as a queued receiver for the switch's lifetime. Its opened, closed and failed signals
 * arrive queued on the GUI thread and update WritingPath. From WritingPath, ShowRecordingState
 * decides between a file name and the folder. The folder is kept in FFolder, read once from the
 * settings file when first needed, and written back after each switch-on.
 */
#include "RecordingSwitch.h"

#include "FrameFanOut.h"
#include "HandlerBusyGuard.h"
#include "IniFile.h"
#include "MessageDialog.h"
#include "RecordingReceiver.h"
#include "RecordingSettings.h"
#include "RussianFolderDialog.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>

namespace {

const QString RecordingCaption = QStringLiteral("ОШИБКА записи показаний!!!");
const QColor RecordingColor(192, 0, 0);
// The label never grows the tab row: the page below keeps its place.
constexpr int RecordingLabelWidth = 760;

} // namespace

RecordingSwitch::RecordingSwitch(const Window &parts, TFrameFanOut &frameReceivers)
    : QObject(parts.Form), Host(parts), Receivers(frameReceivers), FRecorder(std::make_unique<RecordingReceiver>())
{
    setObjectName(QStringLiteral("RecordingSwitch"));
    // The destructor body removes this receiver before the owning pointer member is destroyed, so
    // the fan-out never holds a dangling receiver.
    Receivers.AddQueuedReceiver(&FRecorder->Receiver());
    connect(
        FRecorder.get(), &RecordingReceiver::FileOpened, this,
        [this](const QString &path) {
            WritingPath = path;
            ShowRecordingState();
        },
        Qt::QueuedConnection);
    connect(
        FRecorder.get(), &RecordingReceiver::FileClosed, this,
        [this](const QString &path) {
            // A close for a file other than the one shown leaves WritingPath as it is, so a late
            // close of the previous run's file does not blank the current one.
            if (WritingPath == path)
                WritingPath.clear();
            ShowRecordingState();
        },
        Qt::QueuedConnection);
    connect(FRecorder.get(), &RecordingReceiver::Failed, this, &RecordingSwitch::RecordingFailed, Qt::QueuedConnection);

    Item = new QAction(QStringLiteral("Запись показаний в файл…"), Host.Form);
    Item->setObjectName(QStringLiteral("RecordReadingsMenuItem"));
    Item->setCheckable(true);
    Item->setToolTip(QStringLiteral(
        "Каждый кадр мультиметра записывается в файл CSV в выбранной папке;\nкаждый запуск — новый файл"));
    Host.Menu->addSeparator()->setObjectName(QStringLiteral("BreakLine4"));
    Host.Menu->addAction(Item);

    Label = new QLabel(Host.Pages);
    Label->setObjectName(QStringLiteral("RecordingFileLabel"));
    Label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Clear of the window's right border.
    Label->setContentsMargins(0, 0, 10, 0);
    QFont font = Label->font();
    font.setBold(true);
    Label->setFont(font);
    QPalette palette = Label->palette();
    palette.setColor(QPalette::WindowText, RecordingColor);
    Label->setPalette(palette);
    // The label is 4 px shorter than the tab bar's preferred height.
    Label->setFixedSize(RecordingLabelWidth, Host.Pages->tabBar()->sizeHint().height() - 4);
    Host.Pages->setCornerWidget(Label, Qt::TopRightCorner);
    ShowRecordingState();
}

RecordingSwitch::~RecordingSwitch()
{
    Receivers.RemoveReceiver(&FRecorder->Receiver());
}

bool RecordingSwitch::IsOn() const
{
    return Item->isChecked();
}

void RecordingSwitch::RecordReadingsMenuItemClick(bool checked)
{
    HandlerBusyGuard guard(*Host.HandlerBusy);
    if (!guard) {
        // While another handler runs, the toggle the operator just made is undone.
        Item->setChecked(!checked);
        return;
    }
    if (!checked) {
        FRecorder->SwitchOff();
        ShowRecordingState();
        return;
    }
    // Off while the dialog is open: frames shown meanwhile have no folder to go to yet.
    Item->setChecked(false);
    const QString chosen = AskRecordingFolder();
    // A cancelled dialog leaves the item unchecked and the remembered folder unchanged.
    if (chosen.isEmpty())
        return;
    FFolder = chosen;
    Item->setChecked(true);
    FRecorder->SwitchOn(FFolder);
    ShowRecordingState();
    // Remembered in a section of its own; the other sections keep every byte. A settings file
    // that is not there yet is left to the discovery, which fills it with the defaults.
    const QString path = Host.SettingsPath();
    if (!QFileInfo::exists(path))
        return;
    try {
        IniFile ini(path);
        SaveRecordingFolder(ini, FFolder);
        ini.Flush();
    } catch (const IniError &error) {
        // The busy flag is released before the modal dialog, because the dialog runs its own event
        // loop.
        guard.ReleaseEarly();
        MESSAGE_DIALOG_PARS pars;
        pars.Caption = RecordingCaption;
        pars.ButtonCaptions = {QStringLiteral("Принято")};
        pars.Text = QStringLiteral("Не могу запомнить папку записи показаний в файле настроек!\n") + error.Message();
        pars.MinButtonWidth = 100;
        MessageDialog(Host.Form, pars, Host.ShortCutHookEnabled);
    }
}

QString RecordingSwitch::AskRecordingFolder()
{
    if (FFolder.isEmpty()) {
        try {
            // The folder is read from the settings file only while none is remembered. A failed
            // read leaves FFolder empty, so the dialog opens in the home folder.
            FFolder = LoadRecordingFolder(IniFile(Host.SettingsPath()));
        } catch (const IniError &) {
            // An unreadable settings file only costs the remembered folder.
        }
    }
    // A remembered folder that no longer exists falls back to the home folder.
    const QString start = QFileInfo(FFolder).isDir() ? FFolder : QDir::homePath();
    QFileDialog dialog(Host.Form, QStringLiteral("Папка для записи показаний"), start);
    dialog.setObjectName(QStringLiteral("RecordingFolderDialog"));
    // The same dialog, in Russian, on every desktop and in the tests.
    MakeRussianFolderDialog(dialog);
    // ESC belongs to the dialog while it is open, not to the measurement.
    const bool hookWasEnabled = *Host.ShortCutHookEnabled;
    *Host.ShortCutHookEnabled = false;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    *Host.ShortCutHookEnabled = hookWasEnabled;
    // An empty string is the caller's signal of a cancelled choice.
    if (!accepted || dialog.selectedFiles().isEmpty())
        return {};
    // cleanPath drops redundant separators, for example a trailing slash, before the path is
    // remembered and written.
    return QDir::cleanPath(dialog.selectedFiles().constFirst());
}

void RecordingSwitch::RecordingFailed(const QString &message)
{
    // The recorder has stopped itself; the switch follows.
    WritingPath.clear();
    Item->setChecked(false);
    ShowRecordingState();
    MESSAGE_DIALOG_PARS pars;
    pars.Caption = RecordingCaption;
    pars.ButtonCaptions = {QStringLiteral("Принято")};
    pars.Text = message + QStringLiteral("\nЗапись показаний выключена, измерение продолжается.");
    pars.MinButtonWidth = 100;
    MessageDialog(Host.Form, pars, Host.ShortCutHookEnabled);
}

void RecordingSwitch::ShowRecordingState()
{
    // An unchecked item shows no label text and no hint.
    if (!Item->isChecked()) {
        Label->clear();
        Label->setToolTip(QString());
        return;
    }
    const bool writing = !WritingPath.isEmpty();
    const QString where = writing ? WritingPath : FFolder;
    // While a file is open, only its name is shown and the full path goes into the hint. Before
    // the first frame, the folder itself is shown.
    const QString shown = writing ? QFileInfo(where).fileName() : QDir::toNativeSeparators(where);
    const QString head = QStringLiteral("● Запись: ");
    const QFontMetrics metrics(Label->font());
    Label->setText(
        head
        + metrics.elidedText(shown, Qt::ElideMiddle, Label->contentsRect().width() - metrics.horizontalAdvance(head)));
    const QString native = QDir::toNativeSeparators(where);
    Label->setToolTip(writing ? QString(QStringLiteral("Показания записываются в файл\n") + native)
                              : QString(QStringLiteral("Показания будут записываться в папку\n") + native
                                        + QStringLiteral("\nс первого кадра измерения")));
}
