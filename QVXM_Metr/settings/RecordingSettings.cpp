#include "RecordingSettings.h"

#include "IniFile.h"

QString loadRecordingFolder(const IniFile &ini)
{
    return ini.readString(SettingsKeys::RecordingSection, SettingsKeys::RecordingFolder, QString());
}

void saveRecordingFolder(IniFile &ini, const QString &folder)
{
    ini.writeString(SettingsKeys::RecordingSection, SettingsKeys::RecordingFolder, folder);
}
