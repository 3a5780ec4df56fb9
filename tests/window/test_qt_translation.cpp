// Qt's own texts in Russian whatever the system's language: the buttons of a message box, the
// context menu of an edit field, the headers and labels of the recording's folder dialog.
#include "QvxmApplication.h"
#include "RussianFolderDialog.h"

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

QStringList ActionTexts(const QMenu &menu)
{
    QStringList texts;
    for (const QAction *action : menu.actions())
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0);
    return texts;
}

} // namespace

class TestQtTranslation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The tests run under LC_ALL=C.UTF-8: an English system, as far as Qt can tell.
        QCOMPARE(QLocale::system().language(), QLocale::C);
        QVERIFY2(QvxmApplication::InstallQtTranslation(),
                 qPrintable(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm is missing"));
    }

    void messageBoxButtons_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("Yes") << int(QMessageBox::Yes) << "&Да";
        QTest::newRow("No") << int(QMessageBox::No) << "&Нет";
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << "Отмена";
        QTest::newRow("Close") << int(QMessageBox::Close) << "Закрыть";
    }
    void messageBoxButtons()
    {
        QFETCH(int, button);
        QFETCH(QString, text);
        QMessageBox box(QMessageBox::Question, QStringLiteral("Внимание!!!"), QStringLiteral("?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Close);
        QCOMPARE(box.button(QMessageBox::StandardButton(button))->text(), text);
    }

    void editFieldMenu()
    {
        QLineEdit edit(QStringLiteral("5.3500"));
        const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QCOMPARE(ActionTexts(*menu),
                 (QStringList{"&Отменить действие", "&Повторить действие", "&Вырезать", "&Копировать", "В&ставить",
                              "Удалить", "Выделить всё"}));
    }

    // The recording's folder dialog as the window makes it: headers and buttons from the
    // translation, a folder's type and its date in Russian where the translation has none.
    void folderDialog()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Стенд 1")));
        const QDateTime modified(QDate(2025, 3, 14), QTime(10, 21));
        const timespec times[2] = {{modified.toSecsSinceEpoch(), 0}, {modified.toSecsSinceEpoch(), 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(dir.filePath(QStringLiteral("Стенд 1"))).constData(), times, 0)
                == 0);
        QFileDialog dialog(nullptr, QStringLiteral("Папка для записи показаний"), dir.path());
        MakeRussianFolderDialog(dialog);
        auto *view = dialog.findChild<QTreeView *>();
        QVERIFY(view);
        QAbstractItemModel *model = view->model();
        QStringList headers;
        for (int c = 0; c < model->columnCount(); ++c)
            headers << model->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"Имя", "Размер", "Тип", "Дата изменения"}));
        QVERIFY(QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) == 1; }, 10000));
        const QModelIndex folder = model->index(0, 0, view->rootIndex());
        QCOMPARE(folder.data().toString(), QStringLiteral("Стенд 1"));
        QCOMPARE(folder.siblingAtColumn(2).data().toString(), QStringLiteral("Папка"));
        QCOMPARE(folder.siblingAtColumn(3).data().toString(), QStringLiteral("14.03.2025 10:21"));
        QCOMPARE(dialog.labelText(QFileDialog::Accept), QStringLiteral("Выбрать"));
        QCOMPARE(dialog.labelText(QFileDialog::Reject), QStringLiteral("Отмена"));
    }
};

QTEST_MAIN(TestQtTranslation)
#include "test_qt_translation.moc"
