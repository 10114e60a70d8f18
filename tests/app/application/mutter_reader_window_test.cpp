#include "tests/app/application/reader_launch.h"
#include "tests/support/private_dbus_session.h"
#include "tests/support/reader_process.h"
#include "tests/support/reader_scripting_client.h"
#include "tests/support/run_task.h"
#include "tests/support/x11_desktop.h"
#include "tests/support/xvfb_display.h"

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace orrisweave {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Desktop = test_support::X11Desktop;

struct MutterScreenCase {
    QSize screen;
    // QT_SCALE_FACTOR; 1 sets none.
    int scale = 1;
    // Whether the user maximises the window as soon as it shows, before the reader has heard
    // anything from the window manager about it.
    bool maximizedAtOnce = false;
};

void PrintTo(const MutterScreenCase& screen, std::ostream* stream) {
    *stream << screen.screen.width() << "x" << screen.screen.height() << " at scale "
            << screen.scale;
}

std::string text(const QRect& rect) {
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " +
           std::to_string(rect.width()) + "x" + std::to_string(rect.height());
}

// The first reader under GNOME's window manager (mutter), on an X display of the test's own of
// the case's size. mutter offers no maximise for a window whose minimum is as large as the free
// area less the frame, and restores a window whose normal size is nearly the free area to a
// smaller size of its own, which the minimum may grow past the screen's edge. With
// ORRISWEAVE_SCREENSHOT_DIRECTORY set, pictures of the whole screen are saved there.
class MutterReaderWindowTest : public ::testing::TestWithParam<MutterScreenCase> {
protected:
    void SetUp() override {
        if (!Desktop::isInstalled(Desktop::Manager::mutter)) {
            GTEST_SKIP() << "mutter is not installed (scripts/install-dependencies.sh installs it)";
        }
        ASSERT_TRUE(home.isValid());
        const MutterScreenCase& screen = GetParam();
        display = std::make_unique<test_support::XvfbDisplay>(screen.screen);
        desktop = std::make_unique<Desktop>(display->name(), Desktop::Manager::mutter);
        test_support::ReaderLaunch launch = readerLaunchOnDisplay(bus, home, display->name());
        if (screen.scale != 1) {
            launch.extraEnvironment.insert(u"QT_SCALE_FACTOR"_s, QString::number(screen.scale));
        }
        reader = std::make_unique<test_support::ReaderProcess>(launch);
        reader->start();
    }

    void TearDown() override {
        if (HasFailure()) {
            printReaderOutput({reader.get()});
        }
    }

    // The reader's window, as soon as the window manager manages it.
    std::optional<QString> windowID() {
        std::optional<QString> id;
        test_support::spinEventLoopUntil(
            [&] {
                id = desktop->windowOf(reader->processID());
                return id.has_value();
            },
            120s);
        return id;
    }

    // Whether the window is shown in the frame the window manager drew round it.
    bool isFramed(const QString& id) const {
        const std::optional<Desktop::Window> shown = desktop->window(id);
        return shown && shown->viewable && !shown->frame.isNull();
    }

    // Whether the window is shown maximised, filling the free area with its frame.
    bool isMaximized(const QString& id) const {
        const std::optional<Desktop::Window> shown = desktop->window(id);
        return shown && shown->viewable && shown->isMaximized() &&
               shown->outside() == desktop->workArea();
    }

    // Whether the window is shown at its normal size, wholly on the free area with its frame.
    bool isRestoredOnScreen(const QString& id) const {
        const std::optional<Desktop::Window> shown = desktop->window(id);
        return shown && shown->viewable && !shown->frame.isNull() && !shown->isMaximized() &&
               desktop->workArea().contains(shown->outside());
    }

    std::string describe(const QString& id) const {
        const std::optional<Desktop::Window> shown = desktop->window(id);
        if (!shown) {
            return "no window";
        }
        return "frame at " + text(shown->outside()) + " on " + text(desktop->workArea()) + ", " +
               shown->states.join(u' ').toStdString();
    }

    void saveScreenshot(const QString& name) const {
        const QString folder = qEnvironmentVariable("ORRISWEAVE_SCREENSHOT_DIRECTORY");
        if (!folder.isEmpty()) {
            EXPECT_TRUE(desktop->saveScreenshot(QDir(folder).filePath(name)));
        }
    }

    QString caseName() const {
        const MutterScreenCase& screen = GetParam();
        return u"%1x%2-scale%3"_s.arg(screen.screen.width())
            .arg(screen.screen.height())
            .arg(screen.scale);
    }

    QTemporaryDir home;
    test_support::PrivateDBusSession bus;
    test_support::ReaderScriptingClient client{
        bus.connect(u"mutter-reader-"_s + QUuid::createUuid().toString())};
    std::unique_ptr<test_support::XvfbDisplay> display;
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<test_support::ReaderProcess> reader;
};

// Maximised, by the reader itself where its preferred size does not fit or by the user at once,
// the window stays maximised; restored, it lies wholly on the screen, title bar and all.
TEST_P(MutterReaderWindowTest, TheWindowMaximisesAndIsRestoredWithinTheScreen) {
    const std::optional<QString> id = windowID();
    ASSERT_TRUE(id) << "no window";
    if (GetParam().maximizedAtOnce) {
        ASSERT_TRUE(desktop->maximize(*id));
    }
    // The reader answers the bus once its window is up and the window manager's first answers
    // are handled.
    ASSERT_TRUE(client.waitUntilServing(120s));
    ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return isFramed(*id); }, 120s))
        << describe(*id);
    if (!GetParam().maximizedAtOnce && !isMaximized(*id)) {
        // Where it opens at its preferred size, the user maximises it first.
        ASSERT_TRUE(desktop->maximize(*id));
    }
    ASSERT_TRUE(test_support::spinEventLoopUntil([&] { return isMaximized(*id); }, 60s))
        << describe(*id);
    EXPECT_TRUE(client.channels().succeeded);
    EXPECT_FALSE(test_support::spinEventLoopUntil([&] { return !isMaximized(*id); }, 3s))
        << "the maximise was undone: " << describe(*id);
    saveScreenshot(u"mutter-maximized-%1.png"_s.arg(caseName()));

    ASSERT_TRUE(desktop->unmaximize(*id));
    EXPECT_TRUE(test_support::spinEventLoopUntil([&] { return isRestoredOnScreen(*id); }, 60s))
        << describe(*id);
    EXPECT_TRUE(client.channels().succeeded);
    EXPECT_FALSE(test_support::spinEventLoopUntil([&] { return !isRestoredOnScreen(*id); }, 3s))
        << "the restored window left the screen: " << describe(*id);
    saveScreenshot(u"mutter-restored-%1.png"_s.arg(caseName()));
    EXPECT_TRUE(reader->terminate(60s));
}

INSTANTIATE_TEST_SUITE_P(EachScreen, MutterReaderWindowTest,
                         ::testing::Values(MutterScreenCase{{800, 600}, 1, true},
                                           MutterScreenCase{{640, 480}, 1, true},
                                           MutterScreenCase{{1920, 1080}, 2, true},
                                           MutterScreenCase{{900, 700}, 1, false},
                                           MutterScreenCase{{1280, 800}, 1, false}),
                         [](const auto& info) {
                             const MutterScreenCase& screen = info.param;
                             return std::to_string(screen.screen.width()) + "x" +
                                    std::to_string(screen.screen.height()) + "AtScale" +
                                    std::to_string(screen.scale);
                         });

} // namespace
} // namespace orrisweave
