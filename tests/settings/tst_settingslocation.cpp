/*
 * Checks where the settings file goes: SettingsFilePath joins a folder and the file name, and
 * ChooseSettingsFilePath picks either the program's folder or the user's configuration folder.
 * initTestCase first strips the thread's permission override, so that read-only folders refuse
 * writes as they would for an ordinary user. Each choice row builds a throwaway tree in a
 * QTemporaryDir and puts the program folder into one ProgramFolder state. It then asks for a path
 * and writes default settings through IniFile, to show that the chosen file can really be saved.
 * ReadOnlyFolder gives write permission back on scope exit, so that the tree can be deleted.
 */
#include "IniFile.h"
#include "SettingsKeys.h"
#include "SettingsLocation.h"
#include "StoredSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Root passes every permission check, so a read-only folder means nothing to it; this thread
// gives up that power for good, as a user's program never had it.
void dropPermissionOverride()
{
    // Version 3 capability sets span _LINUX_CAPABILITY_U32S_3 words of 32 bits each; pid 0 in the
    // header means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    // If the sets cannot be read, nothing is changed; choice() later notices a still-writable
    // read-only folder and skips.
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    for (unsigned capability : {unsigned(CAP_DAC_OVERRIDE), unsigned(CAP_DAC_READ_SEARCH)}) {
        // The word index is the capability divided by 32 and the bit is the remainder, e.g.
        // CAP_DAC_OVERRIDE (1) lands in word 0 as bit value 2.
        const quint32 bit = 1u << (capability % 32);
        data[capability / 32].effective &= ~bit;
        // Clearing the bit from the permitted set as well as the effective set means the thread
        // cannot take the power back later.
        data[capability / 32].permitted &= ~bit;
    }
    syscall(SYS_capset, &header, data);
}

// Gives a folder back its write permission when the test ends, so that it can be removed.
class ReadOnlyFolder {
public:
    // Takes away every write bit, leaving read and search for owner, group and others.
    explicit ReadOnlyFolder(const QString &folder) : path(folder)
    {
        QFile::setPermissions(path,
                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                  | QFile::ExeOther);
    }
    // Gives back owner write only, which is all QTemporaryDir needs to remove the folder's
    // contents.
    ~ReadOnlyFolder()
    {
        QFile::setPermissions(path,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                  | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    // Not copyable, so exactly one object restores the permissions.
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;

private:
    QString path;
};

// The six states that choice_data feeds to choice, from a plain writable folder to an empty
// program path.
enum class ProgramFolder { Writable, WritableHoldingFile, ReadOnly, ReadOnlyHoldingFile, Missing, Unknown };

} // namespace

// Needed so that QTest::addColumn can store ProgramFolder in the data table.
Q_DECLARE_METATYPE(ProgramFolder)

class TestSettingsLocation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void settingsPath_data();
    void settingsPath();
    void choice_data();
    void choice();
};

void TestSettingsLocation::initTestCase()
{
    dropPermissionOverride();
}

void TestSettingsLocation::settingsPath_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/opt/qvxm"
                           << "/opt/qvxm/Qvxm_Metr.ini";
    // The trailing separator must not give a doubled slash.
    QTest::newRow("trailing separator") << "/opt/qvxm/"
                                        << "/opt/qvxm/Qvxm_Metr.ini";
    QTest::newRow("Cyrillic") << "/home/оператор/Прибор"
                              << "/home/оператор/Прибор/Qvxm_Metr.ini";
    // An empty folder gives an empty path, not a bare file name.
    QTest::newRow("empty") << ""
                           << "";
}

void TestSettingsLocation::settingsPath()
{
    QFETCH(QString, directory);
    QFETCH(QString, path);
    QCOMPARE(SettingsFilePath(directory), path);
}

void TestSettingsLocation::choice_data()
{
    QTest::addColumn<ProgramFolder>("programFolder");
    QTest::addColumn<bool>("besideProgram");
    QTest::newRow("writable folder: beside the program") << ProgramFolder::Writable << true;
    QTest::newRow("writable folder keeps its own file") << ProgramFolder::WritableHoldingFile << true;
    QTest::newRow("read-only folder: the user's folder") << ProgramFolder::ReadOnly << false;
    // Its file could never be saved there: the program's folder takes no replacement file.
    QTest::newRow("read-only folder holding a file") << ProgramFolder::ReadOnlyHoldingFile << false;
    QTest::newRow("folder gone") << ProgramFolder::Missing << false;
    QTest::newRow("folder unknown") << ProgramFolder::Unknown << false;
}

// The chosen file can be created and saved, and nothing is made where it is not chosen.
void TestSettingsLocation::choice()
{
    QFETCH(ProgramFolder, programFolder);
    QFETCH(bool, besideProgram);

    // Declared before readOnly, so readOnly is destroyed first and the folder is writable again by
    // the time the temporary tree is removed.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QString program = root.filePath(QStringLiteral("opt/QVXM_Metr/bin"));
    QVERIFY(QDir().mkpath(program));
    // The configuration folder itself does not exist yet on a fresh account.
    const QString userConfig = root.filePath(QStringLiteral("home/оператор/.config"));
    const QString besidePath = QDir(program).filePath(SettingsKeys::FileName);
    const QString userPath = userConfig + QStringLiteral("/QVXM_Metr/Qvxm_Metr.ini");

    const bool holdsFile =
        programFolder == ProgramFolder::WritableHoldingFile || programFolder == ProgramFolder::ReadOnlyHoldingFile;
    if (holdsFile) {
        QFile file(besidePath);
        // Opening for writing creates an empty file; it is closed when file leaves the block.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    std::optional<ReadOnlyFolder> readOnly;
    if (programFolder == ProgramFolder::ReadOnly || programFolder == ProgramFolder::ReadOnlyHoldingFile) {
        readOnly.emplace(program);
        // If this process can still write into the folder, the dropped override did not take
        // effect, and the row would not test a read-only folder.
        if (QFileInfo(program).isWritable())
            QSKIP("this process writes into read-only folders; run it without CAP_DAC_OVERRIDE");
    }
    if (programFolder == ProgramFolder::Missing)
        program = root.filePath(QStringLiteral("gone"));
    if (programFolder == ProgramFolder::Unknown)
        program.clear();

    const QString path = ChooseSettingsFilePath(program, userConfig);

    QCOMPARE(path, besideProgram ? besidePath : userPath);
    // The user's folder exists exactly when it is the one chosen: choosing the program's folder
    // must create nothing under the user's configuration.
    QCOMPARE(QFileInfo::exists(QFileInfo(userPath).path()), !besideProgram);
    IniFile ini(path);
    WriteDefaultApplicationSettings(ini);
    ini.Flush();
    // A non-empty file proves that the chosen place accepted a write, not just that a path was
    // returned.
    QVERIFY(QFileInfo(path).size() > 0);
    if (!besideProgram)
        QCOMPARE(QFileInfo::exists(besidePath), holdsFile);
}

QTEST_GUILESS_MAIN(TestSettingsLocation)
#include "tst_settingslocation.moc"
