#pragma once

#include <QString>

class IniFile;

// Where the window records the readings: a section of its own in "Qvxm_Metr.ini", so that the
// sections and keys of the settings operations stay as they are.
namespace SettingsKeys {
inline const QString RecordingSection = QStringLiteral("Запись показаний");
inline const QString RecordingFolder = QStringLiteral("Папка");
} // namespace SettingsKeys

// The remembered folder; empty when none is.
QString LoadRecordingFolder(const IniFile &ini);
// Writes the folder into the image; the caller flushes. Throws IniError as IniFile's writes do.
void SaveRecordingFolder(IniFile &ini, const QString &folder);
