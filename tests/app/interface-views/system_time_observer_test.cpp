#include "app/interface-views/system_time_observer.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace std::chrono_literals;
using test_support::spinEventLoopUntil;

// Writes `contents` to a new file beside `path` and renames it over `path`, as the zone tools
// replace /etc/localtime.
void replaceFile(const QString& path, const QByteArray& contents) {
    const QString staged = path + u".new"_s;
    QFile file(staged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
    file.close();
    ASSERT_TRUE(QFile::remove(path) || !QFile::exists(path));
    ASSERT_TRUE(QFile::rename(staged, path));
}

TEST(SystemTimeObserverTest, ReportsAZoneFileThatNowNamesAnotherZone) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString zoneFile = folder.filePath(u"localtime"_s);
    replaceFile(zoneFile, "TZif Europe/Paris");
    SystemTimeObserver observer({false, zoneFile, false, false});
    QSignalSpy changes(&observer, &SystemTimeObserver::timeChanged);

    // Another file in the folder, or the same zone written again, is no zone change.
    replaceFile(folder.filePath(u"hostname"_s), "harbour");
    replaceFile(zoneFile, "TZif Europe/Paris");
    spinEventLoopUntil([] { return false; }, 300ms);
    EXPECT_TRUE(changes.isEmpty());
    replaceFile(zoneFile, "TZif Pacific/Auckland");
    ASSERT_TRUE(spinEventLoopUntil([&] { return !changes.isEmpty(); }));
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<SystemTimeObserver::Change>(),
              SystemTimeObserver::Change::timeZone);

    // The replaced file is watched again.
    replaceFile(zoneFile, "TZif America/Lima");
    ASSERT_TRUE(spinEventLoopUntil([&] { return changes.size() == 2; }));
}

TEST(SystemTimeObserverTest, ArmsTheKernelsClockChangeNotice) {
    SystemTimeObserver observer({true, QString(), false, false});
    EXPECT_TRUE(observer.isWatchingClock());
    SystemTimeObserver without({false, QString(), false, false});
    EXPECT_FALSE(without.isWatchingClock());
}

TEST(SystemTimeObserverTest, ReportsTheApplicationBecomingActive) {
    SystemTimeObserver observer({false, QString(), false, true});
    QSignalSpy changes(&observer, &SystemTimeObserver::timeChanged);
    // The offscreen platform never leaves the active state once a window was active, so the
    // application's own signal stands in for the desktop's.
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(changes.isEmpty());
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<SystemTimeObserver::Change>(),
              SystemTimeObserver::Change::activation);

    SystemTimeObserver deaf({false, QString(), false, false});
    QSignalSpy none(&deaf, &SystemTimeObserver::timeChanged);
    Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(none.isEmpty());
}

} // namespace
} // namespace orrisweave
