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
    : window(parentWindow), shortCutHookEnabled(hook)
{
    MqttSettings settings;
    if (QFileInfo::exists(settingsPath)) {
        try {
            if (!loadMqttSettings(IniFile(settingsPath), QProcessEnvironment::systemEnvironment(), settings,
                                  settingsError))
                settings = MqttSettings();
        } catch (const IniError &) {
            // An unreadable settings file is the discovery's to report; here it only means no broker.
            settings = MqttSettings();
        }
    }
    if (!settings.Configured() && settingsError.isEmpty())
        return;

    item = new QAction(QStringLiteral("Публикация на брокер MQTT"), this);
    item->setObjectName(QStringLiteral("BrokerPublishingMenuItem"));
    item->setCheckable(true);
    menu->addAction(item);
    if (!settings.Configured()) {
        item->setEnabled(false);
        state = QStringLiteral("Ошибка в разделе [%1] файла настроек:\n%2").arg(SettingsKeys::MqttSection, settingsError);
        ShowState();
        return;
    }
    // Notices come on the publisher's thread; the dialog waits for the GUI thread's next turn.
    QPointer<BrokerSwitch> self(this);
    publisher = std::make_unique<MqttPublisher>(settings, [self](const MqttNotice &notice) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, notice] {
                if (self)
                    self->ShowNotice(notice);
            },
            Qt::QueuedConnection);
    });
    item->setChecked(true);
    state = QStringLiteral("Каждый кадр мультиметра публикуется на брокер %1;\nсоединение — с первого запуска")
                .arg(Address(settings));
    ShowState();
    connect(item, &QAction::toggled, this, &BrokerSwitch::Toggled);
}

BrokerSwitch::~BrokerSwitch()
{
    // The publisher's end (its last frames, "offline") runs before the object goes.
    publisher.reset();
}

void BrokerSwitch::Toggled(bool on)
{
    if (publisher)
        publisher->SetEnabled(on);
}

void BrokerSwitch::ShowNotice(const MqttNotice &notice)
{
    state = notice.Text;
    ShowState();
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
    MessageDialog(window, pars, shortCutHookEnabled);
}

void BrokerSwitch::ShowState()
{
    if (item)
        item->setToolTip(state);
}
