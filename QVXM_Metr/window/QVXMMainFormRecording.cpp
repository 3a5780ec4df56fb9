// Recording of the readings: the pop-up menu item, the folder it asks for once per switching
// on, a file per run in that folder, and the file's name beside the page tabs.
#include "QVXMMainForm.h"

#include "HandlerBusyGuard.h"
#include "IniFile.h"
#include "MessageDialog.h"
#include "RecordingSettings.h"
#include "RussianFolderDialog.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTabBar>

namespace {

const QString RecordingCaption = QStringLiteral("ОШИБКА записи показаний!!!");
const QColor RecordingColor(192, 0, 0);
// The label never grows the tab row: the page below keeps its place.
constexpr int RecordingLabelWidth = 760;

} // namespace

void TMainForm::SetupRecording()
{
    RecordReadingsMenuItem = new QAction(QStringLiteral("Запись показаний в файл…"), this);
    RecordReadingsMenuItem->setObjectName(QStringLiteral("RecordReadingsMenuItem"));
    RecordReadingsMenuItem->setCheckable(true);
    RecordReadingsMenuItem->setToolTip(QStringLiteral(
        "Каждый кадр мультиметра записывается в файл CSV в выбранной папке;\nкаждый запуск — новый файл"));
    PopupMenu->addSeparator()->setObjectName(QStringLiteral("BreakLine4"));
    PopupMenu->addAction(RecordReadingsMenuItem);
    connect(RecordReadingsMenuItem, &QAction::triggered, this, &TMainForm::RecordReadingsMenuItemClick);

    RecordingFileLabel = new QLabel(ui.MainLMDPageControl);
    RecordingFileLabel->setObjectName(QStringLiteral("RecordingFileLabel"));
    RecordingFileLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Clear of the window's right border.
    RecordingFileLabel->setContentsMargins(0, 0, 10, 0);
    QFont font = RecordingFileLabel->font();
    font.setBold(true);
    RecordingFileLabel->setFont(font);
    QPalette palette = RecordingFileLabel->palette();
    palette.setColor(QPalette::WindowText, RecordingColor);
    RecordingFileLabel->setPalette(palette);
    RecordingFileLabel->setFixedSize(RecordingLabelWidth, ui.MainLMDPageControl->tabBar()->sizeHint().height() - 4);
    ui.MainLMDPageControl->setCornerWidget(RecordingFileLabel, Qt::TopRightCorner);
    ShowRecordingState();
}

void TMainForm::RecordReadingsMenuItemClick(bool checked)
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard) {
        RecordReadingsMenuItem->setChecked(!checked);
        return;
    }
    if (!checked) {
        EndRecordingFile();
        ShowRecordingState();
        return;
    }
    // Off while the dialog is open: frames shown meanwhile have no folder to go to yet.
    RecordReadingsMenuItem->setChecked(false);
    const QString folder = AskRecordingFolder();
    if (folder.isEmpty())
        return;
    RecordingFolder = folder;
    RecordReadingsMenuItem->setChecked(true);
    ShowRecordingState();
    // Remembered in a section of its own; the other sections keep every byte. A settings file
    // that is not there yet is left to the discovery, which fills it with the defaults.
    const QString path = SettingsPath();
    if (!QFileInfo::exists(path))
        return;
    try {
        IniFile ini(path);
        saveRecordingFolder(ini, folder);
        ini.flush();
    } catch (const IniError &error) {
        guard.ReleaseEarly();
        MESSAGE_DIALOG_PARS pars;
        pars.Caption = RecordingCaption;
        pars.ButtonCaptions = {QStringLiteral("Принято")};
        pars.Text = QStringLiteral("Не могу запомнить папку записи показаний в файле настроек!\n") + error.message();
        pars.MinButtonWidth = 100;
        MessageDialog(this, pars, &ShortCutHookEnabled);
    }
}

QString TMainForm::AskRecordingFolder()
{
    if (RecordingFolder.isEmpty()) {
        try {
            RecordingFolder = loadRecordingFolder(IniFile(SettingsPath()));
        } catch (const IniError &) {
            // An unreadable settings file only costs the remembered folder.
        }
    }
    const QString start = QFileInfo(RecordingFolder).isDir() ? RecordingFolder : QDir::homePath();
    QFileDialog dialog(this, QStringLiteral("Папка для записи показаний"), start);
    dialog.setObjectName(QStringLiteral("RecordingFolderDialog"));
    // The same dialog, in Russian, on every desktop and in the tests.
    MakeRussianFolderDialog(dialog);
    // ESC belongs to the dialog while it is open, not to the measurement.
    const bool hookWasEnabled = ShortCutHookEnabled;
    ShortCutHookEnabled = false;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    ShortCutHookEnabled = hookWasEnabled;
    if (!accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QDir::cleanPath(dialog.selectedFiles().constFirst());
}

void TMainForm::NoteRunForRecording(const TAcquisitionRequest &request)
{
    RecordingRequest = request;
}

void TMainForm::RecordShownFrame(const TFrameReadings &readings)
{
    if (!RecordReadingsMenuItem->isChecked())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    if (!Recorder.IsOpen()) {
        const QString failure =
            Recorder.Open(RecordingFolder, DescribeRun(ModuleContext, RecordingRequest, readings, Precisions), now);
        if (!failure.isEmpty()) {
            RecordingFailed(failure);
            return;
        }
        ShowRecordingState();
    }
    const QString failure = Recorder.Write(readings, now);
    if (!failure.isEmpty())
        RecordingFailed(failure);
}

void TMainForm::EndRecordingFile()
{
    Recorder.Close();
    ShowRecordingState();
}

void TMainForm::RecordingFailed(const QString &message)
{
    Recorder.Close();
    RecordReadingsMenuItem->setChecked(false);
    ShowRecordingState();
    // Shown once the worker's display step is over, so that the measurement goes on meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            MESSAGE_DIALOG_PARS pars;
            pars.Caption = RecordingCaption;
            pars.ButtonCaptions = {QStringLiteral("Принято")};
            pars.Text = message + QStringLiteral("\nЗапись показаний выключена, измерение продолжается.");
            pars.MinButtonWidth = 100;
            MessageDialog(this, pars, &ShortCutHookEnabled);
        },
        Qt::QueuedConnection);
}

void TMainForm::ShowRecordingState()
{
    if (!RecordingFileLabel || !RecordReadingsMenuItem)
        return;
    if (!RecordReadingsMenuItem->isChecked()) {
        RecordingFileLabel->clear();
        RecordingFileLabel->setToolTip(QString());
        return;
    }
    const bool writing = Recorder.IsOpen();
    const QString where = writing ? Recorder.FilePath() : RecordingFolder;
    const QString shown = writing ? QFileInfo(where).fileName() : QDir::toNativeSeparators(where);
    const QString head = QStringLiteral("● Запись: ");
    const QFontMetrics metrics(RecordingFileLabel->font());
    RecordingFileLabel->setText(
        head
        + metrics.elidedText(shown, Qt::ElideMiddle,
                             RecordingFileLabel->contentsRect().width() - metrics.horizontalAdvance(head)));
    const QString native = QDir::toNativeSeparators(where);
    RecordingFileLabel->setToolTip(writing ? QString(QStringLiteral("Показания записываются в файл\n") + native)
                                           : QString(QStringLiteral("Показания будут записываться в папку\n") + native
                                                     + QStringLiteral("\nс первого кадра измерения")));
}
