/*
 * Implements the panel for one input channel in the main window's channel grid. The form-only
 * constructor sets up the designer form and copies its widgets into the public pointers the main
 * window uses, then styles both value fields as black displays with green digits and leaves the
 * panel hidden. The channel constructor builds on it: it fills the range list, tags widgets with
 * the channel index, gives screen readers channel-specific names and keeps the value fields'
 * descriptions in step with both selectors. The remaining methods switch controls on or off, set
 * the LED, and add or remove the overload mark. AppActive, which the main window keeps current,
 * gates the select-on-change behaviour of the value fields.
 */
#include "QVXMAdcChannelPanel.h"

#include "CaptionAboveCheckBox.h"
#include "LedIndicator.h"
#include "ValueTables.h"
#include "WidgetTree.h"

#include <QApplication>
#include <QEvent>

namespace {

// The same green that StyleValueField gives the value text, so removing the overload mark brings
// back the normal look.
const QColor ValueColor(0, 255, 0);
// Bright enough on the fields' black to read the digits, and never the colour of a good reading.
const QColor OverloadColor(255, 64, 32);
const QColor OverloadCaptionColor(192, 0, 0);
const QString VoltageCaption = QStringLiteral("Напряжение, мВ");
const QString OverloadCaption = QStringLiteral("ПЕРЕГРУЗКА");

// Sets all three colour groups, so a disabled field shows the colour too, unlike the captions
// below.
void SetFieldColor(QLineEdit *edit, const QColor &color)
{
    QPalette palette = edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Text, color);
    edit->setPalette(palette);
}

// A disabled caption keeps the style's grey.
void SetCaptionColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, color);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, color);
    label->setPalette(palette);
}

// Applied to every colour group, so a disabled value field keeps the black display look. The white
// highlight with dark green text keeps a selected value readable.
void StyleValueField(QLineEdit *edit)
{
    QPalette palette = edit->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, Qt::black);
        palette.setColor(group, QPalette::Text, QColor(0, 255, 0));
        palette.setColor(group, QPalette::Highlight, Qt::white);
        palette.setColor(group, QPalette::HighlightedText, QColor(0, 128, 0));
    }
    edit->setPalette(palette);
    edit->setFrame(true);
}

} // namespace

// The panel is left hidden here; CreateChannelFrames in the main window shows it after giving it
// its position.
TQvxmAdcChannelFrame::TQvxmAdcChannelFrame(QWidget *owner) : QWidget(owner)
{
    ui.setupUi(this);
    // The form's widgets are copied into public members because the main window and its helpers
    // reach them directly.
    QvxmAdcChannelLMDSimplePanel = ui.QvxmAdcChannelLMDSimplePanel;
    ChannelNumberLMDCheckBox = ui.ChannelNumberLMDCheckBox;
    Value1LMDEdit = ui.Value1LMDEdit;
    Value2LMDEdit = ui.Value2LMDEdit;
    FlashLed = ui.FlashLed;
    InputRangeLabLMDComboBox = ui.InputRangeLabLMDComboBox;
    InputRangeLMDComboBox = ui.InputRangeLMDComboBox;
    ComputationMethodLMDComboBox = ui.ComputationMethodLMDComboBox;
    ComputationMethodLabLMDComboBox = ui.ComputationMethodLabLMDComboBox;
    Value1LabLMDLabel = ui.Value1LabLMDLabel;
    Value2LabLMDLabel = ui.Value2LabLMDLabel;

    setProperty("panel", true);
    ChannelNumberLMDCheckBox->setSpacing(4);
    // Only Active and Inactive are set, so disabled captions keep the style's grey.
    for (QLabel *label :
         {InputRangeLabLMDComboBox, ComputationMethodLabLMDComboBox, Value1LabLMDLabel, Value2LabLMDLabel}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::Active, QPalette::WindowText, Qt::black);
        palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::black);
        label->setPalette(palette);
    }
    for (QLineEdit *edit : {Value1LMDEdit, Value2LMDEdit}) {
        StyleValueField(edit);
        // The edit is captured in the lambda because the handler takes the field as an argument
        // instead of asking for a sender.
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { ValueLMDEditChange(edit); });
        // Routes focus-out, enter and leave events on the field to eventFilter below.
        edit->installEventFilter(this);
    }
    setVisible(false);
}

// Delegates to the form-only constructor first, so every pointer used below is already set.
TQvxmAdcChannelFrame::TQvxmAdcChannelFrame(QWidget *owner, int rangeCount, const double *ranges,
                                           std::uint16_t channelIndex)
    : TQvxmAdcChannelFrame(owner)
{
    ChannelIndex = channelIndex;
    ChannelNumberLMDCheckBox->setText(ValueTables::ChannelCaption(channelIndex));
    // The "Tag" property carries the channel index, so a handler that receives one of these
    // widgets can tell which channel sent it.
    for (QWidget *tagged : std::initializer_list<QWidget *>{ChannelNumberLMDCheckBox, InputRangeLMDComboBox,
                                                            ComputationMethodLMDComboBox})
        tagged->setProperty("Tag", int(channelIndex));
    InputRangeLMDComboBox->clear();
    for (int i = 0; i < rangeCount; ++i)
        InputRangeLMDComboBox->addItem(ValueTables::ChannelRangeItemText(ranges[i]));
    // Every range fits in the open list without scrolling. A negative count is clamped to 0, and
    // the loop above adds nothing in that case.
    InputRangeLMDComboBox->setMaxVisibleItems(qMax(rangeCount, 0));
    // No range is selected until one is chosen or loaded.
    InputRangeLMDComboBox->setCurrentIndex(-1);
    // Names a screen reader says: sixteen panels of the same fields are told apart by the channel.
    const QString channel = ValueTables::ChannelCaption(channelIndex) + QStringLiteral(", ");
    // Where a combo box is named by its current item (AT-SPI), its caption labels it.
    InputRangeLabLMDComboBox->setBuddy(InputRangeLMDComboBox);
    ComputationMethodLabLMDComboBox->setBuddy(ComputationMethodLMDComboBox);
    for (QWidget *named : std::initializer_list<QWidget *>{InputRangeLabLMDComboBox, InputRangeLMDComboBox})
        named->setAccessibleName(channel + QStringLiteral("предел измерений"));
    for (QWidget *named :
         std::initializer_list<QWidget *>{ComputationMethodLabLMDComboBox, ComputationMethodLMDComboBox})
        named->setAccessibleName(channel + QStringLiteral("режим измерений"));
    Value1LMDEdit->setAccessibleName(channel + QStringLiteral("напряжение, мВ"));
    Value2LMDEdit->setAccessibleName(channel + QStringLiteral("частота, кГц"));
    FlashLed->setAccessibleName(channel + QStringLiteral("индикатор кадра"));
    // Connected only after the list is filled and cleared to -1, so filling does not trigger the
    // handler; the explicit call below sets the first description.
    for (QComboBox *box : {InputRangeLMDComboBox, ComputationMethodLMDComboBox})
        connect(box, &QComboBox::currentIndexChanged, this, &TQvxmAdcChannelFrame::DescribeValueFields);
    DescribeValueFields();
    SetLedState(Off);
    // Stays 0 until the main window reports the application as active, so no selection happens
    // during startup.
    AppActive = 0;
}

// Rebuilt from the current indices each time: method 0 is DC, 1 is AC, and anything else counts as
// unselected. With no range and method 1, the voltage field reads "AC" followed by the "no range
// selected" limit.
void TQvxmAdcChannelFrame::DescribeValueFields()
{
    const int range = InputRangeLMDComboBox->currentIndex();
    const QString limit = range >= 0
        ? QStringLiteral("предел измерений ") + InputRangeLMDComboBox->currentText().trimmed()
        : QStringLiteral("предел измерений не выбран");
    switch (ComputationMethodLMDComboBox->currentIndex()) {
    case 0:
        Value1LMDEdit->setAccessibleDescription(QStringLiteral("Постоянное напряжение (DC), ") + limit);
        Value2LMDEdit->setAccessibleDescription(QStringLiteral("Не измеряется: частота есть только в режиме AC"));
        break;
    case 1:
        Value1LMDEdit->setAccessibleDescription(QStringLiteral("Переменное напряжение (AC), ") + limit);
        Value2LMDEdit->setAccessibleDescription(QStringLiteral("Частота переменного напряжения (AC, метод fft), ")
                                                + limit);
        break;
    default:
        Value1LMDEdit->setAccessibleDescription(QStringLiteral("Режим измерений не выбран, ") + limit);
        Value2LMDEdit->setAccessibleDescription(QStringLiteral("Режим измерений не выбран"));
        break;
    }
}

// One shared list for both directions. The channel checkbox is not in it, so a channel with its
// controls disabled can still be switched on.
void TQvxmAdcChannelFrame::SetChannelControlsEnabled(bool enabled)
{
    for (QWidget *control :
         std::initializer_list<QWidget *>{InputRangeLMDComboBox, InputRangeLabLMDComboBox, ComputationMethodLMDComboBox,
                                          ComputationMethodLabLMDComboBox, Value1LMDEdit, Value1LabLMDLabel,
                                          Value2LMDEdit, Value2LabLMDLabel, FlashLed})
        control->setEnabled(enabled);
}

void TQvxmAdcChannelFrame::EnableChannelControls()
{
    SetChannelControlsEnabled(true);
}

void TQvxmAdcChannelFrame::DisableChannelControls()
{
    SetChannelControlsEnabled(false);
}

// Unlike DisableChannelControls, this goes through WidgetTree over the whole inner panel rather
// than a fixed list of controls.
void TQvxmAdcChannelFrame::DisablePanel()
{
    SetEnabledDeep(QvxmAdcChannelLMDSimplePanel, false);
}

// The voltage field and its caption are always enabled. The frequency field and caption follow
// withFrequency, and the caption is cleared when the field is not in use.
void TQvxmAdcChannelFrame::ShowValueFields(bool withFrequency)
{
    Value1LMDEdit->setEnabled(true);
    Value1LabLMDLabel->setEnabled(true);
    Value1LabLMDLabel->setText(QStringLiteral("Напряжение, мВ"));
    Value2LMDEdit->setEnabled(withFrequency);
    Value2LabLMDLabel->setEnabled(withFrequency);
    if (withFrequency)
        Value2LabLMDLabel->setText(QStringLiteral("Частота, кГц"));
    else
        Value2LabLMDLabel->clear();
}

void TQvxmAdcChannelFrame::SetEnabledDeep(QWidget *container, bool enabled)
{
    WidgetTree::SetEnabledDeep(container, enabled);
}

// Only the two known states reach setLit(false) at the end; any other value returns early and
// leaves the LED untouched.
void TQvxmAdcChannelFrame::SetLedState(TLedState state)
{
    switch (state) {
    case Idle:
        FlashLed->setColors(QColor(255, 0, 0), QColor(0, 128, 0));
        FlashLed->setStateText(QStringLiteral("горит зелёным"));
        break;
    case Off: {
        // The button colour is read from the application palette when this is called, so the Off
        // LED blends into the face colour current at that moment.
        const QColor face = QApplication::palette().color(QPalette::Button);
        FlashLed->setColors(face, face);
        FlashLed->setStateText(QStringLiteral("погашен"));
        break;
    }
    default:
        return;
    }
    FlashLed->setLit(false);
}

// When there is no overload and no mark is shown, there is nothing to clear, so repeated calls for
// good readings return at once.
void TQvxmAdcChannelFrame::ShowOverload(bool overload, double rangeMv)
{
    if (!overload && !overloadShown)
        return;
    // rangeMv is printed with 0 decimals; for example, 2000.0 gives "±2000 мВ".
    const QString reason = QStringLiteral("Перегрузка: сигнал выходит за предел ±")
        + ValueTables::FormatFixed(rangeMv, 0) + QStringLiteral(" мВ");
    // What the fields measure, unless the mark says more.
    DescribeValueFields();
    for (QLineEdit *edit : {Value1LMDEdit, Value2LMDEdit}) {
        // The frequency field carries the mark only while it shows a value.
        const bool marked = overload && (edit == Value1LMDEdit || edit->isEnabled());
        SetFieldColor(edit, marked ? OverloadColor : ValueColor);
        if (marked)
            edit->setAccessibleDescription(reason);
        // A tool tip is cleared only when it carries the overload text, so any other tool tip
        // survives the mark's removal.
        if (marked)
            edit->setToolTip(reason);
        else if (edit->toolTip().startsWith(QStringLiteral("Перегрузка")))
            edit->setToolTip(QString());
    }
    if (overload) {
        Value1LabLMDLabel->setText(OverloadCaption);
        SetCaptionColor(Value1LabLMDLabel, OverloadCaptionColor);
    } else {
        // The caption is put back only if it still shows the overload text, so a caption set in
        // the meantime, such as one set by ShowValueFields, is left alone.
        if (Value1LabLMDLabel->text() == OverloadCaption)
            Value1LabLMDLabel->setText(VoltageCaption);
        SetCaptionColor(Value1LabLMDLabel, Qt::black);
    }
    // Remembered so the early return above can skip work when there is no mark to remove.
    overloadShown = overload;
}

// Runs on every text change. Reselecting keeps the whole value highlighted while new readings
// arrive, but only while this application is active.
void TQvxmAdcChannelFrame::ValueLMDEditChange(QObject *sender)
{
    auto *edit = qobject_cast<QLineEdit *>(sender);
    // A value under the pointer stays selected, ready to copy, while it keeps changing.
    if (AppActive == 1 && edit && edit->underMouse())
        edit->selectAll();
}

// Clears that selection once the field loses focus.
void TQvxmAdcChannelFrame::ValueLMDEditExit(QObject *sender)
{
    if (auto *edit = qobject_cast<QLineEdit *>(sender); AppActive == 1 && edit)
        edit->deselect();
}

// Called from eventFilter on Enter and Leave; both currently do nothing.
void TQvxmAdcChannelFrame::ValueLMDEditMouseEnter(QObject *) {}

void TQvxmAdcChannelFrame::ValueLMDEditMouseExit(QObject *) {}

// Only observes the events: it always passes them on to QWidget::eventFilter, so the fields handle
// them as usual.
bool TQvxmAdcChannelFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Value1LMDEdit || watched == Value2LMDEdit) {
        switch (event->type()) {
        case QEvent::FocusOut:
            ValueLMDEditExit(watched);
            break;
        case QEvent::Enter:
            ValueLMDEditMouseEnter(watched);
            break;
        case QEvent::Leave:
            ValueLMDEditMouseExit(watched);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Same index meaning as in DescribeValueFields; with no method selected (-1), the fields keep
// their current state.
void TQvxmAdcChannelFrame::ShowFieldsOfMethod()
{
    switch (ComputationMethodLMDComboBox->currentIndex()) {
    case 0:
        ShowValueFields(false);
        break;
    case 1:
        ShowValueFields(true);
        break;
    default:
        break;
    }
}
