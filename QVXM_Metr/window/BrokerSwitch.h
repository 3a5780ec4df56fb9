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
    TFrameReceiver *Receiver() const { return publisher.get(); }
    // The menu item, null when no broker is configured.
    QAction *MenuItem() const { return item; }
    // The section's error, when it names a broker in a way that cannot be used.
    QString SettingsError() const { return settingsError; }

private:
    void Toggled(bool on);
    void ShowNotice(const MqttNotice &notice);
    void ShowState();

    QWidget *const window;
    bool *const shortCutHookEnabled;
    QAction *item = nullptr;
    QString settingsError;
    QString state;
    std::unique_ptr<MqttPublisher> publisher;
};
