// Rate and supply-current entry: the key filter, the confirmation of a picked or typed value by
// the nearest value the module can realise, and the START button held back by red entries.
#include "RateCurrentEntry.h"

#include "DecimalSeparator.h"
#include "EntryColors.h"
#include "HandlerBusyGuard.h"
#include "WindowMessages.h"
#include "WorkerController.h"
#include "ui_QVXMMainForm.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>

#include <exception>

using EntryRules::ConfirmPath;
using EntryRules::EntryKind;
using EntryRules::KeyAction;

namespace {

const QString KeyPressCaption = QStringLiteral("Ошибка LMDComboBoxKeyPress()!!!");
const QString ChangeTextCaption = QStringLiteral("Ошибка OnComboBoxChangeText()!!!");

// The character a key event types, or 0 for a key that types none (arrows, Delete, Tab) and for
// short-cuts such as copy and paste, which the filter leaves to the box.
char16_t TypedCharacter(const QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return 0;
    switch (event->key()) {
    case Qt::Key_Backspace:
        return EntryRules::BackspaceChar;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return EntryRules::EnterChar;
    default:
        break;
    }
    const QString text = event->text();
    if (text.size() != 1 || text.front().unicode() < 0x20 || text.front().unicode() == 0x7F)
        return 0;
    return text.front().unicode();
}

// Routes the keys of an entry box to the key handlers. An editable box passes the keys it gets
// on to its line edit by a direct call, so each key meets this filter once.
class EntryKeyFilter : public QObject {
public:
    EntryKeyFilter(RateCurrentEntry *entry, QComboBox *box) : QObject(box), Entry(entry), Box(box) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Delete) {
            Entry->LMDComboBoxKeyDown(Box, key->key());
            return false;
        }
        const char16_t character = TypedCharacter(key);
        return character != 0 && Entry->LMDComboBoxKeyPress(Box, character);
    }

private:
    RateCurrentEntry *const Entry;
    QComboBox *const Box;
};

EntryKind KindOf(const Ui::MainForm &ui, const QComboBox *box)
{
    if (box == ui.SingleChannelAdcRateComboBox)
        return EntryKind::SingleChannelRate;
    if (box == ui.MultiChannelAdcRateComboBox)
        return EntryKind::MultiChannelRate;
    return EntryKind::SupplyCurrent;
}

} // namespace

RateCurrentEntry::RateCurrentEntry(QWidget &window, Ui::MainForm &controls, WorkerController &controller,
                                   bool &handlerBusy, const TModuleContext &context)
    : QObject(&window), Window(window), ui(controls), Controller(controller), HandlerBusy(handlerBusy),
      ModuleContext(context)
{
    setObjectName(QStringLiteral("RateCurrentEntry"));
    StartEntryFields << ui.SignalAmpltudeGeneratorLMDEdit << ui.SignalFrequencyGeneratorLMDEdit
                     << ui.SingleChannelAdcRateComboBox << ui.MultiChannelAdcRateComboBox << ui.CurrentValueLMDComboBox;
    for (QComboBox *box :
         {ui.SingleChannelAdcRateComboBox, ui.MultiChannelAdcRateComboBox, ui.CurrentValueLMDComboBox}) {
        box->setEditable(true);
        // A typed value is confirmed by Enter alone: never added to the list, never completed.
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
        auto *filter = new EntryKeyFilter(this, box);
        box->installEventFilter(filter);
        box->lineEdit()->installEventFilter(filter);
        connect(box, &QComboBox::activated, this, [this, box] {
            LMDComboBoxClick(box);
            LMDComboBoxChange(box);
        });
        // A paste or any other edit the key filter never sees leaves the text unconfirmed too.
        connect(box->lineEdit(), &QLineEdit::textEdited, this, [this, box] {
            EntryColors::SetTextColor(box, EntryColors::Unconfirmed);
            LMDComboBoxChange(box);
        });
    }
}

QComboBox *RateCurrentEntry::EntryBoxOf(QObject *sender) const
{
    for (QComboBox *box : {ui.SingleChannelAdcRateComboBox, ui.MultiChannelAdcRateComboBox, ui.CurrentValueLMDComboBox})
        if (sender == box)
            return box;
    return nullptr;
}

void RateCurrentEntry::UpdateStartButton()
{
    bool allConfirmed = true;
    for (const QWidget *entry : std::as_const(StartEntryFields))
        allConfirmed = allConfirmed && EntryColors::IsConfirmed(entry);
    ui.StartMultimeterLMDSpeedButton->setEnabled(allConfirmed);
}

void RateCurrentEntry::ShowRateBoxFor(int enabledChannels)
{
    const VisibleRateBox box = RateBoxFor(enabledChannels);
    ui.MultiChannelAdcRateComboBox->setVisible(box == VisibleRateBox::MultiChannel);
    ui.SingleChannelAdcRateComboBox->setVisible(box == VisibleRateBox::SingleChannel);
}

void RateCurrentEntry::LMDComboBoxChange(QObject *sender)
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    QComboBox *box = EntryBoxOf(sender);
    if (!box) {
        QMessageBox::information(&Window, QStringLiteral("Ошибка LMDComboBoxChange()!!!"),
                                 QStringLiteral("Не могу привести тип!"));
        return;
    }
    Controller.StopThread();
    if (EntryColors::IsConfirmed(box) && box->currentIndex() != -1)
        QCoreApplication::postEvent(&Window,
                                    new TMainFormMessage(MSG_COMBOBOX_CHANGE_TEXT, reinterpret_cast<qintptr>(box), 0));
    UpdateStartButton();
}

void RateCurrentEntry::LMDComboBoxClick(QObject *sender)
{
    if (QComboBox *box = EntryBoxOf(sender); box && !EntryColors::IsConfirmed(box))
        EntryColors::SetTextColor(box, EntryColors::Confirmed);
}

void RateCurrentEntry::LMDComboBoxKeyDown(QObject *sender, int key)
{
    QComboBox *box = EntryBoxOf(sender);
    if (!box || key != Qt::Key_Delete)
        return;
    EntryColors::SetTextColor(box, EntryColors::Unconfirmed);
    // Also when there is nothing to delete: a red box stops the run and holds START back at once.
    LMDComboBoxChange(box);
}

bool RateCurrentEntry::LMDComboBoxKeyPress(QObject *sender, char16_t key)
{
    const KeyAction action = EntryRules::KeyPressAction(key);
    HandlerBusyGuard guard(HandlerBusy);
    // While another handler runs, a filtered character still never reaches the box, and Enter
    // waits for the operator to press it again.
    if (!guard)
        return action == KeyAction::Discard || action == KeyAction::Confirm;
    QComboBox *box = EntryBoxOf(sender);
    if (!box) {
        QMessageBox::information(&Window, KeyPressCaption, QStringLiteral("Не могу привести тип!"));
        return true;
    }
    if (key < u'0' || key > u'9')
        FixDecimalSeparator();
    switch (action) {
    case KeyAction::AcceptUnconfirmed:
        EntryColors::SetTextColor(box, EntryColors::Unconfirmed);
        return false;
    case KeyAction::Accept:
        return false;
    case KeyAction::Confirm:
        Controller.StopThread();
        try {
            if (FindNearest(box, ConfirmPath::EnterKey, KeyPressCaption)) {
                EntryColors::SetTextColor(box, EntryColors::Confirmed);
                UpdateStartButton();
            }
        } catch (const std::exception &) {
            QMessageBox::information(&Window, KeyPressCaption, QStringLiteral("Обнаружена неустранимая ошибка!"));
        }
        return true;
    case KeyAction::Discard:
        break;
    }
    return true;
}

void RateCurrentEntry::OnComboBoxChangeText(QObject *sender, qintptr)
{
    // The message carries a pointer; only the three entry boxes are ever looked at through it.
    QComboBox *box = EntryBoxOf(sender);
    if (!box)
        return;
    // Without an open module there is no coefficient pair to search the current with; the box
    // keeps its list item until the next module is opened and the settings are applied again.
    if (KindOf(ui, box) == EntryKind::SupplyCurrent && ModuleContext.ModuleState != msOpen)
        return;
    FindNearest(box, ConfirmPath::Message, ChangeTextCaption);
}

bool RateCurrentEntry::FindNearest(QComboBox *box, ConfirmPath path, const QString &caption)
{
    const EntryKind kind = KindOf(ui, box);
    const EntryRules::ParsedEntry parsed = EntryRules::ParseEntryText(box->currentText(), kind);
    switch (parsed.FStatus) {
    case EntryRules::ParsedEntry::NotANumber:
        QMessageBox::information(&Window, caption, QStringLiteral("Обнаружена ошибка преобразования строки в число."));
        return false;
    case EntryRules::ParsedEntry::NotPositive:
        QMessageBox::information(&Window, caption, QStringLiteral("Значение должно быть больше нуля."));
        return false;
    case EntryRules::ParsedEntry::Number:
        break;
    }

    // The message path searches with the settling time a run sets; Enter with the one the
    // module record holds, which is that of the last multi-channel run (none before the first).
    const double settleUs = path == ConfirmPath::Message ? MultiplexerSettlingUs : ModuleContext.Qvxm.MultiChannelParam;
    TQVXMCoefPair currentPair{};
    if (ModuleContext.ModuleState == msOpen)
        QVXM_GetCoefPair(&ModuleContext.Qvxm, QVXM_ISRC_PAIR, &currentPair);
    const EntryRules::NearestValue nearest = EntryRules::FindNearestValue(kind, parsed.Value, settleUs, currentPair);
    if (!nearest.Found) {
        QMessageBox::information(&Window, caption,
                                 kind == EntryKind::SupplyCurrent
                                     ? QStringLiteral("QVXM_FindISrcCode() --> BAD!!!")
                                     : QStringLiteral("QVXM_FindFilterParams() --> BAD!!!"));
        return false;
    }
    box->setEditText(EntryRules::ConfirmedText(kind, nearest.Value, path));
    return true;
}
