#pragma once

// The main window as the tests reach it: its parts found by their object names as its controls
// are, their state read through their accessors, and the window driven through the controls and
// the workers' host interfaces, never by writing its state.

#include "AcquisitionHost.h"
#include "ChartSwitch.h"
#include "CoefficientPage.h"
#include "DiscoveryHost.h"
#include "QVXMAdcChannelPanel.h"
#include "QVXMMainForm.h"
#include "RateCurrentEntry.h"
#include "ReferencePanel.h"
#include "WindowHints.h"
#include "WorkerController.h"

#include <QMenu>
#include <QString>

#include <array>

namespace wintest {

template <class Piece> Piece &Part(const TMainForm &form)
{
    Piece *found = form.findChild<Piece *>();
    Q_ASSERT(found);
    return *found;
}

inline WorkerController &Controller(const TMainForm &form)
{
    return Part<WorkerController>(form);
}

// The chart window's switch: the chart window once opened, and whether it takes the frames.
inline ChartSwitch &Charts(const TMainForm &form)
{
    return Part<ChartSwitch>(form);
}

inline QMenu *PopupMenu(const TMainForm &form)
{
    return form.findChild<QMenu *>(QStringLiteral("PopupMenu"));
}

inline const TModuleContext &Context(const TMainForm &form)
{
    return Controller(form).Context();
}

inline bool HandlerBusy(const TMainForm &form)
{
    return Controller(form).HandlerBusy();
}

// Channel panel c, named as the window names it.
inline TQvxmAdcChannelFrame *Panel(const TMainForm &form, int c)
{
    return form.findChild<TQvxmAdcChannelFrame *>(QStringLiteral("QvxmAdcChannel%1Frame").arg(c));
}

inline std::array<TQvxmAdcChannelFrame *, MultimeterChannels> Panels(const TMainForm &form)
{
    std::array<TQvxmAdcChannelFrame *, MultimeterChannels> all{};
    for (int c = 0; c < MultimeterChannels; ++c)
        all[std::size_t(c)] = Panel(form, c);
    return all;
}

// The workers' hosts: the steps a test runs as a worker would.
inline TDiscoveryHost &DiscoveryHost(TMainForm &form)
{
    return form;
}

inline TAcquisitionHost &AcquisitionHost(TMainForm &form)
{
    return form;
}

// Holds the window's operator handlers off for a block, as a discovery step does while a
// library call of its runs: a control changed meanwhile reaches no handler.
class HandlersHeld {
public:
    explicit HandlersHeld(TMainForm &form) : Host(form), Previous(Host.ExchangeHandlerBusy(true)) {}
    ~HandlersHeld() { Host.ExchangeHandlerBusy(Previous); }
    HandlersHeld(const HandlersHeld &) = delete;
    HandlersHeld &operator=(const HandlersHeld &) = delete;

private:
    TDiscoveryHost &Host;
    const bool Previous;
};

// A window without the start-up discovery, for the tests that need no module.
inline TMainForm::Options WithoutDiscovery(const QString &settingsPath = QString())
{
    TMainForm::Options options;
    options.SettingsPath = settingsPath;
    options.StartupDiscovery = false;
    return options;
}

} // namespace wintest
