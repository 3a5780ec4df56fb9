#include "MeterPublisher.h"

std::unique_ptr<MqttPublisher> MakeMeterPublisher(const MqttSettings &settings, std::FILE *err)
{
    if (!settings.Configured())
        return nullptr;
    return std::make_unique<MqttPublisher>(settings, [err](const MqttNotice &notice) {
        const QByteArray line = QByteArrayLiteral("qvxm_meter: ") + notice.Text.toUtf8() + '\n';
        // One call per line: stdio's lock keeps it whole beside the worker's messages.
        std::fwrite(line.constData(), 1, std::size_t(line.size()), err);
        std::fflush(err);
    });
}
