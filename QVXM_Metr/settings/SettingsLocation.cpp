#include "SettingsLocation.h"

#include "SettingsKeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString SettingsFilePath(const QString &executableDirectory)
{
    if (executableDirectory.isEmpty())
        return {};
    return QDir(executableDirectory).filePath(SettingsKeys::FileName);
}

QString ChooseSettingsFilePath(const QString &executableDirectory, const QString &userConfigDirectory)
{
    const QFileInfo programFolder(executableDirectory);
    if (!executableDirectory.isEmpty() && programFolder.isDir() && programFolder.isWritable())
        return SettingsFilePath(executableDirectory);
    const QString folder = QDir(userConfigDirectory).filePath(UserSettingsFolder);
    QDir().mkpath(folder);
    return QDir(folder).filePath(SettingsKeys::FileName);
}

QString ProgramSettingsFilePath()
{
    // The generic folder and a fixed name: the application name turns into the window caption
    // once a discovery has run, and the folder must not move with it.
    return ChooseSettingsFilePath(QCoreApplication::applicationDirPath(),
                                  QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}
