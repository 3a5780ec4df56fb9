// Qt's own texts in Russian whatever the system's language: the buttons of a message box, the
// context menu of an edit field, the headers and labels of the recording's folder dialog.
#include "QvxmApplication.h"

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QtTest>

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
        QCOMPARE(ActionTexts(*menu), (QStringList{"&Отменить действие", "&Повторить действие", "&Вырезать",
                                                  "&Копировать", "В&ставить", "Удалить", "Выделить всё"}));
    }

    void folderDialog()
    {
        QFileDialog dialog(nullptr, QStringLiteral("Папка для записи показаний"), QDir::tempPath());
        dialog.setOptions(QFileDialog::DontUseNativeDialog);
        auto *view = dialog.findChild<QTreeView *>();
        QVERIFY(view);
        QStringList headers;
        for (int c = 0; c < view->model()->columnCount(); ++c)
            headers << view->model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers.mid(0, 2), (QStringList{"Имя", "Размер"}));
        QCOMPARE(dialog.labelText(QFileDialog::Reject), QStringLiteral("Отмена"));
    }
};

QTEST_MAIN(TestQtTranslation)
#include "test_qt_translation.moc"
