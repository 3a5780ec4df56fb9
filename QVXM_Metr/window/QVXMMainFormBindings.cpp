// Operator bindings of the window: start-up stages, "Обнаружить", page change, mouse wheel,
// and the operations that reset, enable and disable groups of controls.
#include "QVXMMainForm.h"

#include "CaptionAboveCheckBox.h"
#include "DecimalSeparator.h"
#include "HandlerBusyGuard.h"
#include "QVXMAdcChannelPanel.h"
#include "WidgetTree.h"
#include "WindowHints.h"
#include "WorkerController.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QScrollBar>
#include <QWheelEvent>

// Only a show the program asks for, not one the window system reports on its own such as a restore
// after minimising, advances the start-up stages.
void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        Controller->StartupShow();
}

// Every resize goes to the controller's resize stage of start-up, after the base class has handled
// it.
void TMainForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Controller->StartupResize();
}

// A new full search: any run is stopped, the group controls and every channel panel are blanked,
// and discovery starts without reading the stored settings.
void TMainForm::FindDeviceLMDButtonClick()
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return;
    StopThread();
    ui.AllChannelsLMDCheckBox->setCheckState(Qt::Unchecked);
    // Index -1 leaves each selector showing no choice.
    for (QComboBox *box : {ui.CommonInputRangeLMDComboBox, ui.CommonComputationMethodLMDComboBox,
                           ui.SingleChannelAdcRateComboBox, ui.MultiChannelAdcRateComboBox, ui.CurrentValueLMDComboBox})
        box->setCurrentIndex(-1);
    for (int i = 0; i < MultimeterChannels; ++i)
        ResetChannelFrame(i);
    StartInitDevicesThread(dmFullSearch, false);
}

// When the guard refuses, the page change is let through untouched. With no open module the change
// is refused after a message, and the guard is released before the modal box opens. Moving to page
// 0 stops the run and shows the start panel.
bool TMainForm::MainLMDPageControlChanging(int newIndex)
{
    HandlerBusyGuard guard(HandlerBusy);
    if (!guard)
        return true;
    if (ModuleContext.ModuleState != msOpen) {
        ui.MainLMDPageControl->setEnabled(true);
        guard.ReleaseEarly();
        QMessageBox::information(this, QStringLiteral("Внимание!!!"),
                                 QStringLiteral("Нет открытого модуля! Поэтому данная опция не доступна!"));
        return false;
    }
    if (newIndex == 0) {
        StopThread();
        ui.StartMultimeterLMDSimplePanel->show();
    }
    return true;
}

namespace {

// The scroll box that `w` is part of: Qt splits one into the area, its viewport and its bars.
QScrollArea *ScrollBoxOf(QWidget *w)
{
    if (auto *area = qobject_cast<QScrollArea *>(w))
        return area;
    QWidget *parent = w->parentWidget();
    if (auto *area = qobject_cast<QScrollArea *>(parent); area && area->viewport() == w)
        return area;
    // A scroll bar sits in a container inside the area, so the area is the bar's grandparent.
    if (qobject_cast<QScrollBar *>(w) && parent)
        return qobject_cast<QScrollArea *>(parent->parentWidget());
    return nullptr;
}

} // namespace

// The channel area is always the one scrolled, by one single step per event: with value 40 and
// step 20, a turn up gives 20. False leaves the event to the widget under the cursor.
bool TMainForm::MainFormMouseWheel(QWidget *underCursor, bool wheelUp)
{
    QScrollArea *const channels = ui.AdcIndividualParsLMDScrollBox;
    QScrollArea *box = ScrollBoxOf(underCursor);
    // A selector in the channel area that has no focus does not take the wheel, so that
    // scrolling through the channels never changes a channel's range or method by accident.
    if (!box) {
        for (QWidget *w = underCursor; w; w = w->parentWidget()) {
            if (auto *combo = qobject_cast<QComboBox *>(w);
                combo && !combo->hasFocus() && channels->isAncestorOf(combo)) {
                box = channels;
                break;
            }
        }
    }
    // A box without a visible vertical bar has nothing to scroll, so the wheel goes on as usual.
    if (!box || !box->verticalScrollBar()->isVisible())
        return false;
    QScrollBar *bar = channels->verticalScrollBar();
    bar->setValue(bar->value() + (wheelUp ? -1 : 1) * bar->singleStep());
    // Focus moves to the box, so the selector still under the cursor keeps no focus and goes on
    // refusing the wheel.
    box->setFocus();
    return true;
}

// Unticked, with blank selectors, a dark LED and the no-value text in green in all three palette
// groups, so the colour holds while the window is inactive or the field is disabled.
void TMainForm::ResetChannelFrame(int channelIndex)
{
    TQvxmAdcChannelFrame *frame = ChannelFrames[channelIndex];
    frame->ChannelNumberLMDCheckBox->setCheckState(Qt::Unchecked);
    frame->InputRangeLMDComboBox->setCurrentIndex(-1);
    frame->ComputationMethodLMDComboBox->setCurrentIndex(-1);
    for (QLineEdit *field : {frame->Value1LMDEdit, frame->Value2LMDEdit}) {
        field->setText(QString::fromLatin1(NoValueText));
        QPalette palette = field->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::Text, QColor(0, 255, 0));
        field->setPalette(palette);
    }
    frame->SetLedState(Off);
}

void TMainForm::SetControlsEnabled(QWidget *container, bool enabled)
{
    WidgetTree::SetEnabledDeep(container, enabled, ui.AdcIndividualParsLMDSimplePanel);
}

// The frame, its panel and its tick box are enabled for every channel. The other controls follow
// the tick, and only ticked channels lay out their value fields for their method.
void TMainForm::EnableChannelFrames()
{
    for (TQvxmAdcChannelFrame *frame : ChannelFrames) {
        frame->setEnabled(true);
        frame->QvxmAdcChannelLMDSimplePanel->setEnabled(true);
        frame->ChannelNumberLMDCheckBox->setEnabled(true);
        const bool checked = frame->ChannelNumberLMDCheckBox->isChecked();
        if (checked)
            frame->EnableChannelControls();
        else
            frame->DisableChannelControls();
        if (!checked)
            continue;
        frame->ShowFieldsOfMethod();
    }
}

// The decimal separator is set again on each activation. Frames that are still null because they
// are not made yet are skipped.
void TMainForm::ApplicationStateChanged(Qt::ApplicationState state)
{
    const bool active = state == Qt::ApplicationActive;
    if (active)
        FixDecimalSeparator();
    for (TQvxmAdcChannelFrame *frame : ChannelFrames)
        if (frame)
            frame->AppActive = active ? 1 : 0;
}

void TMainForm::CfgFileNameEditChange()
{
    // The hint holds the whole name, which the field may be too narrow to show.
    ui.CfgFileNameEdit->setToolTip(ui.CfgFileNameEdit->text());
}

void TMainForm::VerifySplitterMoved()
{
    // Start, then end, so that the end of a long file name is in view.
    ui.CfgFileNameEdit->setCursorPosition(0);
    ui.CfgFileNameEdit->setCursorPosition(ui.CfgFileNameEdit->text().size());
    ui.CfgFileNameEdit->deselect();
}

// Keys go to the shortcuts first. Hints and wheel turns are handled only for widgets of this
// window, and anything not consumed goes on to the base class.
bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (Controller->ApplicationShortCut(static_cast<QKeyEvent *>(event)->key()))
            return true;
        break;
    case QEvent::ToolTip:
        if (auto *control = qobject_cast<QWidget *>(watched); control && control->window() == this) {
            if (Hints->ShowHint(control, static_cast<QHelpEvent *>(event)->globalPos()))
                return true;
        }
        break;
    case QEvent::Wheel:
        if (auto *control = qobject_cast<QWidget *>(watched); control && control->window() == this) {
            const auto *wheel = static_cast<QWheelEvent *>(event);
            // A horizontal-only turn has a zero vertical delta and is never handled here.
            if (wheel->angleDelta().y() != 0 && MainFormMouseWheel(control, wheel->angleDelta().y() > 0))
                return true;
        }
        break;
    case QEvent::MouseButtonPress:
        // A tab click is caught on press, before the tab bar switches, so a refusal keeps the
        // current page. Clicks on the current tab or outside the tabs (index -1) pass.
        if (watched == ui.MainLMDPageControl->tabBar()) {
            QTabBar *tabs = ui.MainLMDPageControl->tabBar();
            const int index = tabs->tabAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (index >= 0 && index != tabs->currentIndex() && !MainLMDPageControlChanging(index))
                return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
