/*
 * Reads the broker section of the settings file once, at construction, and from it decides whether
 * the pop-up menu gets a checkable publishing item. A usable section creates the publisher. Its
 * notices are queued over to the GUI thread, where they update the item's tooltip, and refusals,
 * dropped frames and unsent frames also open a message dialog. An unusable section leaves a
 * disabled item whose tooltip carries the error. Toggling the item switches the publisher on and
 * off, and the destructor resets the publisher before the object's other members go.
 */
#include "BrokerSwitch.h"

#include "IniFile.h"
#include "MessageDialog.h"
#include "MqttSettings.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QProcessEnvironment>

namespace {

const QString BrokerCaption = QStringLiteral("ОШИБКА публикации на брокер MQTT!!!");

QString Address(const MqttSettings &settings)
{
    return (settings.Tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) + settings.Host + QLatin1Char(':')
        + QString::number(settings.Port);
}

} // namespace

BrokerSwitch::BrokerSwitch(QWidget *parentWindow, QMenu *menu, const QString &settingsPath, bool *hook)
    : ParentWindow(parentWindow), ShortCutHookEnabled(hook)
{
    MqttSettings settings;
    if (QFileInfo::exists(settingsPath)) {
        try {
            if (!LoadMqttSettings(IniFile(settingsPath), QProcessEnvironment::systemEnvironment(), settings,
                                  FSettingsError))
                settings = MqttSettings();
        } catch (const IniError &) {
            // An unreadable settings file is the discovery's to report; here it only means no broker.
            settings = MqttSettings();
        }
    }
    // With neither a broker nor an error, the constructor returns before making the item or the
    // publisher, so both stay null.
    if (!settings.Configured() && FSettingsError.isEmpty())
        return;

    Item = new QAction(QStringLiteral("Публикация на брокер MQTT"), this);
    Item->setObjectName(QStringLiteral("BrokerPublishingMenuItem"));
    Item->setCheckable(true);
    menu->addAction(Item);
    // The section named a broker but could not be loaded: the item stays in the menu, disabled,
    // and its tooltip shows the section's error text.
    if (!settings.Configured()) {
        Item->setEnabled(false);
        State =
            QStringLiteral("Ошибка в разделе [%1] файла настроек:\n%2").arg(SettingsKeys::MqttSection, FSettingsError);
        ShowState();
        return;
    }
    // Notices come on the publisher's thread; the dialog waits for the GUI thread's next turn.
    QPointer<BrokerSwitch> self(this);
    // The callback captures a QPointer rather than this. A notice that is still queued when the
    // switch is destroyed finds it null, and the notice is dropped.
    Publisher = std::make_unique<MqttPublisher>(settings, [self](const MqttNotice &notice) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, notice] {
                if (self)
                    self->ShowNotice(notice);
            },
            Qt::QueuedConnection);
    });
    Item->setChecked(true);
    State = QStringLiteral("Каждый кадр мультиметра публикуется на брокер %1;\nсоединение — с первого запуска")
                .arg(Address(settings));
    ShowState();
    connect(Item, &QAction::toggled, this, &BrokerSwitch::Toggled);
}

BrokerSwitch::~BrokerSwitch()
{
    // The publisher's end (its last frames, "offline") runs before the object goes.
    Publisher.reset();
}

void BrokerSwitch::Toggled(bool on)
{
    if (Publisher)
        Publisher->SetEnabled(on);
}

void BrokerSwitch::ShowNotice(const MqttNotice &notice)
{
    State = notice.Text;
    ShowState();
    // Every notice updates the tooltip. Only Refused, Dropped and Unsent go on to the dialog
    // below.
    switch (notice.What) {
    case MqttNotice::Kind::Connected:
    case MqttNotice::Kind::Lost:
        // A broker restart is no reason to stop the operator; the item's hint says it.
        return;
    case MqttNotice::Kind::Refused:
    case MqttNotice::Kind::Dropped:
    case MqttNotice::Kind::Unsent:
        break;
    }
    MESSAGE_DIALOG_PARS pars;
    pars.Caption = BrokerCaption;
    pars.ButtonCaptions = {QStringLiteral("Принято")};
    pars.Text = notice.Text;
    pars.MinButtonWidth = 100;
    MessageDialog(ParentWindow, pars, ShortCutHookEnabled);
}

void BrokerSwitch::ShowState()
{
    if (Item)
        Item->setToolTip(State);
}
