#include "SettingsLocation.h"

#include "SettingsKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString settingsFilePath(const QString &executableDirectory)
{
    if (executableDirectory.isEmpty())
        return {};
    return QDir(executableDirectory).filePath(SettingsKeys::FileName);
}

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
