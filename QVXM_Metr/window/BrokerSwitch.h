#pragma once

// The window's publishing to an MQTT broker. The broker comes from the settings file's section
// of its own ("Брокер MQTT"), read once when the window is built; without it the window is as
// it was: no menu item, no connection. With it, a checkable item of the pop-up menu switches
// publishing on and off for the run, and what the operator must know (a refusal, dropped or
// unsent frames) comes up as a message dialog once the worker's step is over.

#include "MqttPublisher.h"

#include <QObject>
#include <QString>

#include <memory>

class QAction;
class QMenu;
class QWidget;
class TFrameReceiver;

class BrokerSwitch : public QObject {
public:
    // Adds the item to `menu` when the section names a broker. `shortCutHookEnabled` is the
    // window's ESC switch, off while a dialog is open.
    BrokerSwitch(QWidget *window, QMenu *menu, const QString &settingsPath, bool *shortCutHookEnabled);
    ~BrokerSwitch() override;

    // The receiver to hand the run's frames to; null when no broker is configured.
    TFrameReceiver *Receiver() const { return Publisher.get(); }
    // The menu item, null when no broker is configured.
    QAction *MenuItem() const { return Item; }
    // The section's error, when it names a broker in a way that cannot be used.
    QString SettingsError() const { return FSettingsError; }

private:
    void Toggled(bool on);
    void ShowNotice(const MqttNotice &notice);
    void ShowState();

    QWidget *const ParentWindow;
    bool *const ShortCutHookEnabled;
    QAction *Item = nullptr;
    QString FSettingsError;
    QString State;
    std::unique_ptr<MqttPublisher> Publisher;
};
