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
    : QObject(parts.form), window(parts), receivers(frameReceivers), recorder(std::make_unique<RecordingReceiver>())
{
    setObjectName(QStringLiteral("RecordingSwitch"));
    receivers.AddQueuedReceiver(&recorder->Receiver());
    connect(
        recorder.get(), &RecordingReceiver::FileOpened, this,
        [this](const QString &path) {
            writingPath = path;
            ShowRecordingState();
        },
        Qt::QueuedConnection);
    connect(
        recorder.get(), &RecordingReceiver::FileClosed, this,
        [this](const QString &path) {
            if (writingPath == path)
                writingPath.clear();
            ShowRecordingState();
        },
        Qt::QueuedConnection);
    connect(recorder.get(), &RecordingReceiver::Failed, this, &RecordingSwitch::RecordingFailed, Qt::QueuedConnection);

    item = new QAction(QStringLiteral("Запись показаний в файл…"), window.form);
    item->setObjectName(QStringLiteral("RecordReadingsMenuItem"));
    item->setCheckable(true);
    item->setToolTip(QStringLiteral(
        "Каждый кадр мультиметра записывается в файл CSV в выбранной папке;\nкаждый запуск — новый файл"));
    window.menu->addSeparator()->setObjectName(QStringLiteral("BreakLine4"));
    window.menu->addAction(item);

    label = new QLabel(window.pages);
    label->setObjectName(QStringLiteral("RecordingFileLabel"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Clear of the window's right border.
    label->setContentsMargins(0, 0, 10, 0);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, RecordingColor);
    label->setPalette(palette);
    label->setFixedSize(RecordingLabelWidth, window.pages->tabBar()->sizeHint().height() - 4);
    window.pages->setCornerWidget(label, Qt::TopRightCorner);
    ShowRecordingState();
}

RecordingSwitch::~RecordingSwitch()
{
    receivers.RemoveReceiver(&recorder->Receiver());
}

bool RecordingSwitch::IsOn() const
{
    return item->isChecked();
}

void RecordingSwitch::RecordReadingsMenuItemClick(bool checked)
{
    HandlerBusyGuard guard(*window.handlerBusy);
    if (!guard) {
        item->setChecked(!checked);
        return;
    }
    if (!checked) {
        recorder->SwitchOff();
        ShowRecordingState();
        return;
    }
    // Off while the dialog is open: frames shown meanwhile have no folder to go to yet.
    item->setChecked(false);
    const QString chosen = AskRecordingFolder();
    if (chosen.isEmpty())
        return;
    folder = chosen;
    item->setChecked(true);
    recorder->SwitchOn(folder);
    ShowRecordingState();
    // Remembered in a section of its own; the other sections keep every byte. A settings file
    // that is not there yet is left to the discovery, which fills it with the defaults.
    const QString path = window.settingsPath();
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
        MessageDialog(window.form, pars, window.shortCutHookEnabled);
    }
}

QString RecordingSwitch::AskRecordingFolder()
{
    if (folder.isEmpty()) {
        try {
            folder = loadRecordingFolder(IniFile(window.settingsPath()));
        } catch (const IniError &) {
            // An unreadable settings file only costs the remembered folder.
        }
    }
    const QString start = QFileInfo(folder).isDir() ? folder : QDir::homePath();
    QFileDialog dialog(window.form, QStringLiteral("Папка для записи показаний"), start);
    dialog.setObjectName(QStringLiteral("RecordingFolderDialog"));
    // The same dialog, in Russian, on every desktop and in the tests.
    MakeRussianFolderDialog(dialog);
    // ESC belongs to the dialog while it is open, not to the measurement.
    const bool hookWasEnabled = *window.shortCutHookEnabled;
    *window.shortCutHookEnabled = false;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    *window.shortCutHookEnabled = hookWasEnabled;
    if (!accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QDir::cleanPath(dialog.selectedFiles().constFirst());
}

void RecordingSwitch::RecordingFailed(const QString &message)
{
    // The recorder has stopped itself; the switch follows.
    writingPath.clear();
    item->setChecked(false);
    ShowRecordingState();
    MESSAGE_DIALOG_PARS pars;
    pars.Caption = RecordingCaption;
    pars.ButtonCaptions = {QStringLiteral("Принято")};
    pars.Text = message + QStringLiteral("\nЗапись показаний выключена, измерение продолжается.");
    pars.MinButtonWidth = 100;
    MessageDialog(window.form, pars, window.shortCutHookEnabled);
}

void RecordingSwitch::ShowRecordingState()
{
    if (!item->isChecked()) {
        label->clear();
        label->setToolTip(QString());
        return;
    }
    const bool writing = !writingPath.isEmpty();
    const QString where = writing ? writingPath : folder;
    const QString shown = writing ? QFileInfo(where).fileName() : QDir::toNativeSeparators(where);
    const QString head = QStringLiteral("● Запись: ");
    const QFontMetrics metrics(label->font());
    label->setText(
        head
        + metrics.elidedText(shown, Qt::ElideMiddle, label->contentsRect().width() - metrics.horizontalAdvance(head)));
    const QString native = QDir::toNativeSeparators(where);
    label->setToolTip(writing ? QString(QStringLiteral("Показания записываются в файл\n") + native)
                              : QString(QStringLiteral("Показания будут записываться в папку\n") + native
                                        + QStringLiteral("\nс первого кадра измерения")));
}
