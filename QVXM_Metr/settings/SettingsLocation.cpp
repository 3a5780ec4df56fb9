#include "SettingsLocation.h"

#include "SettingsKeys.h"
#include "StoredSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString chooseSettingsFilePath(const QString &executableDirectory, const QString &userConfigDirectory)
{
    const QFileInfo programFolder(executableDirectory);
    if (!executableDirectory.isEmpty() && programFolder.isDir() && programFolder.isWritable())
        return settingsFilePath(executableDirectory);
    const QString folder = QDir(userConfigDirectory).filePath(UserSettingsFolder);
    QDir().mkpath(folder);
    return QDir(folder).filePath(SettingsKeys::FileName);
}

QString programSettingsFilePath()
{
    // The generic folder and a fixed name: the application name turns into the window caption
    // once a discovery has run, and the folder must not move with it.
    return chooseSettingsFilePath(QCoreApplication::applicationDirPath(),
                                  QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}
