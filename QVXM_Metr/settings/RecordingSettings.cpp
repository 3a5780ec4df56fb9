/*
 * Reads and writes the recording folder as one string key in a section of its own, with an empty
 * string when the key is absent.
 */
#include "RecordingSettings.h"

#include "IniFile.h"

QString LoadRecordingFolder(const IniFile &ini)
{
    return ini.ReadString(SettingsKeys::RecordingSection, SettingsKeys::RecordingFolder, QString());
}

void SaveRecordingFolder(IniFile &ini, const QString &folder)
{
    ini.WriteString(SettingsKeys::RecordingSection, SettingsKeys::RecordingFolder, folder);
}
