/*
 * Sets up the application object. Its constructor installs Qt's Russian translation. It also wraps
 * every event delivery, so an exception that escapes a handler is shown in a critical box and the
 * event loop keeps running.
 */
#include "QvxmApplication.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

#include <exception>

QvxmApplication::QvxmApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    InstallQtTranslation();
}

bool QvxmApplication::InstallQtTranslation()
{
    // The translator is parented to the application, so once installed it lives as long as the
    // application; on any failure it is deleted here.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        && QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

bool QvxmApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        ShowException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        ShowException(QStringLiteral("Неизвестное исключение"));
    }
    // After a caught exception the event is reported as not handled, and the loop goes on to the
    // next event.
    return false;
}

void QvxmApplication::ShowException(const QString &what)
{
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), what, QMessageBox::Ok);
    box.exec();
}
