// Program entry: screen check, the main window, the waiting panel and the event loop.
#include "QVXMMainForm.h"
#include "QvxmApplication.h"
#include "Waiting.h"

#include <QMessageBox>
#include <QScreen>

#include <exception>

int main(int argc, char *argv[])
{
    // Built before anything else: the constructor installs the Russian Qt translation, so even the
    // resolution error box gets translated buttons, and the notify wrapper is in place before the
    // first event.
    QvxmApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("QVXM_Metr"));
    QCoreApplication::setApplicationVersion(
        QStringLiteral("%1.%2.%3").arg(QVXM_VERSION_MAJOR).arg(QVXM_VERSION_MINOR).arg(QVXM_VERSION_PATCH));
    try {
        const QScreen *screen = QGuiApplication::primaryScreen();
        // With no primary screen the size is an empty QSize, which fails the check below and leads
        // to the error box.
        const QSize size = screen ? screen->size() : QSize();
        if (size.width() >= 1280 && size.height() >= 768) {
            TMainForm mainForm;
            TWaitingPanel waitingPanel(&mainForm);
            // The panel is parented to the form and both live on this stack frame, so the form's
            // pointer to it stays valid until exec returns.
            mainForm.SetWaitingPanel(&waitingPanel);
            mainForm.show();
            QvxmApplication::exec();
        } else {
            QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Ошибка!!!"),
                            QStringLiteral("Разрешение монитора должно быть не ниже 1280x768!"), QMessageBox::Ok);
            box.exec();
        }
    } catch (const std::exception &error) {
        QvxmApplication::ShowException(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        QvxmApplication::ShowException(QStringLiteral("Неизвестное исключение"));
    }
    // The exit code is 0 whether the loop ended, the screen was too small or an exception was
    // shown.
    return 0;
}
