#pragma once

#include <QString>

// Where "Qvxm_Metr.ini" lives. Beside the program while the program's folder takes new files,
// so that a copy carried on a stick keeps its settings with it; otherwise, as for a program
// installed under /usr, in the user's own configuration folder.

// The user's settings folder is this one inside the platform's configuration folder.
inline const QString UserSettingsFolder = QStringLiteral("QVXM_Metr");

// The settings file in the executable's directory; empty when the directory is empty.
QString SettingsFilePath(const QString &executableDirectory);

// The file beside the program when `executableDirectory` is a folder that the user may write;
// otherwise the file in `userConfigDirectory`/QVXM_Metr, which is made when missing so that the
// file can be created there (a failure shows later, when the file is written).
QString ChooseSettingsFilePath(const QString &executableDirectory, const QString &userConfigDirectory);

// The choice for the running program: its own folder, and the per-user configuration folder
// of the platform ($XDG_CONFIG_HOME, else ~/.config).
QString ProgramSettingsFilePath();
