#pragma once

#include <QApplication>

// The application object: Qt's own texts in Russian like every other text of the program, and
// an exception that escapes an event handler is shown in a message box while the event loop
// goes on.
class QvxmApplication : public QApplication {
    Q_OBJECT

public:
    QvxmApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // The box that reports an exception that nothing else caught.
    static void ShowException(const QString &what);
    // Qt's own texts (message-box buttons, edit menus, file dialogs) in Russian, whatever the
    // system's language; false when the translation is not installed.
    static bool InstallQtTranslation();
};
