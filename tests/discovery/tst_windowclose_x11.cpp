// Closing the main window on a real X display: the window manager's close request is user input
// there, unlike on the offscreen platform of the other tests. The test starts its own Xvfb.
#include "DiscoveryTestSupport.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace disctest;

extern char **environ;

namespace {

// An Xvfb server on a display number of its own choosing, stopped when this goes.
class VirtualDisplay {
public:
    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const std::string fd = std::to_string(fds[1]);
        const char *argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                              "1280x1024x24", "-nolisten",  "tcp",      nullptr};
        const int spawned = posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char **>(argv), environ);
        close(fds[1]);
        std::string number;
        char c = 0;
        while (spawned == 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (spawned != 0 || number.empty())
            return false;
        display_ = ":" + number;
        return true;
    }
    ~VirtualDisplay()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string &name() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Asks the window to close as a window manager does: WM_PROTOCOLS with WM_DELETE_WINDOW.
bool requestClose(QWidget &window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const auto atom = [connection](const char *name) {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window.winId());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // A round trip, so that the server has handled the request before the connection goes.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return event.type != XCB_ATOM_NONE && event.data.data32[0] != XCB_ATOM_NONE;
}

} // namespace

class TestWindowCloseX11 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The server stops answering (as under SIGSTOP), "Обнаружить" is pressed and the window is
    // closed while the run waits for the server: the first close closes it.
    void firstCloseClosesWhileDiscoveryWaitsOnAHungServer()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QTemporaryDir dir;
        auto server = startServer();
        QVERIFY(server);
        auto form = std::make_unique<TMainForm>(nullptr, dir.filePath(QStringLiteral("Qvxm_Metr.ini")));
        DialogWatcher watcher(form.get());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(
            QTest::qWaitFor([&] { return wintest::Context(*form).ModuleState == msOpen && runOver(*form); }, 20000));

        qvxsim::ServerFaults hang;
        hang.hang = true;
        server->setServerFaults(hang);
        // The run's step waits in a library call and serves the window's events meanwhile: the
        // close is requested from in there, and whether the window closed is seen from there.
        bool requested = false;
        bool closedDuringRun = false;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const bool running = wintest::Context(*form).InitDevicesThreadRunning;
            if (!requested && running && wintest::HandlerBusy(*form))
                requested = requestClose(*form);
            if (requested && running && !form->isVisible())
                closedDuringRun = true;
        });
        probe.start(10);
        form->Controls().FindDeviceLMDButton->click();
        QVERIFY(QTest::qWaitFor([&] { return requested && (!form->isVisible() || runOver(*form)); }, 20000));
        QVERIFY2(!form->isVisible(), "the window is still open after the run");
        QVERIFY2(closedDuringRun, "the window closed only once the run was over");

        // The run ends on its own and tells the closed window nothing.
        QVERIFY(QTest::qWaitFor([&] { return runOver(*form); }, 20000));
        QVERIFY(watcher.dialogs.isEmpty());
        form.reset();
        server->setServerFaults({});
    }
};

int main(int argc, char **argv)
{
    VirtualDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "tst_windowclose_x11: cannot start Xvfb (tools/deps.sh test installs it)\n");
        return 1;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(display.name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    TestWindowCloseX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowclose_x11.moc"
