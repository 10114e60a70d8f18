#include "core/library/installation_library.h"
#include "core/library/library_reading_state.h"
#include "core/model/file_error.h"
#include "tests/core/library/library_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace test_support;
using Location = ChannelNavigationLocation;

// Handles events until `done` holds; false when it did not within a generous limit.
bool waitUntil(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// What a future of the writer finished with: null for success.
std::exception_ptr resultOf(QFuture<std::exception_ptr> future) {
    EXPECT_TRUE(waitUntil([&] { return future.isFinished(); }));
    return future.isFinished() ? future.result() : nullptr;
}

QString descriptionOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DescribedError& described) {
        return described.errorDescription();
    } catch (...) {
        return u"another error"_s;
    }
}

// A library in a real storage folder over two installed Channels, the reader in the first.
class ReadingStateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        FileChannelInstallationStorage(path()).save(twoReadingChannels(at(0)).encodedData());
        library = open();
        // Written once by the library, the file has a generation.
        InstallationLibraryTesting::persistFile(*library, library->file());
    }

    QString path() const { return folder.filePath(u"Channels.plist"_s); }
    FileChannelInstallationStorage storage() const {
        return FileChannelInstallationStorage(path());
    }
    std::unique_ptr<ChannelInstallationLibrary> open() const {
        return openLibrary(std::make_unique<FileChannelInstallationStorage>(path()));
    }
    QByteArray storedBytes() const { return *storage().load(); }
    bool hasReadingStateFile() const { return QFile::exists(storage().readingStatePath()); }
    bool hasSetAsideFile() const { return QFile::exists(storage().setAsideReadingStatePath()); }

    // The location `depth` collections down the first Channel's reading view.
    static Location at(int depth) {
        std::vector<QUuid> path;
        for (int index = 0; index <= depth; ++index) {
            path.push_back(chainCollectionID(index));
        }
        return {firstID, readingView, path, std::nullopt};
    }
    static ChannelRefreshScheduleState scheduleWith(qint64 failures) {
        return {Instant::fromSecondsSince1970(1'800'000'000), failures, std::nullopt};
    }

    // Changes every kind of reading state: location (`depth` 0 to 2), sidebar, viewed mark,
    // schedule.
    void read(int depth, qint64 failures) {
        library->saveLocation(at(depth));
        library->updateSidebarState({depth % 2 == 0, readingView}, secondID);
        library->markViewed(firstRevision, secondID, readingView);
        library->updateRefreshSchedule(scheduleWith(failures), secondID);
    }
    void expectReadingState(const ChannelInstallationLibrary& loaded, int depth, qint64 failures) {
        EXPECT_EQ(loaded.activeLocation(), at(depth));
        EXPECT_EQ(loaded.file().channel(secondID)->sidebar.isExpanded, depth % 2 == 0);
        EXPECT_EQ(loaded.refreshSchedule(secondID), scheduleWith(failures));
    }

    QTemporaryDir folder;
    std::unique_ptr<ChannelInstallationLibrary> library;
};

TEST_F(ReadingStateFileTest, AReadingChangeWritesOnlyItsOwnFileUntilItIsFolded) {
    const QByteArray folded = storedBytes();

    read(2, 4);
    ASSERT_EQ(resultOf(library->whenWritten()), nullptr);

    // The storage file, with every cached manifest, was not written again.
    EXPECT_EQ(storedBytes(), folded);
    ASSERT_TRUE(hasReadingStateFile());
    EXPECT_LT(QFileInfo(storage().readingStatePath()).size(), folded.size() / 4);
    expectReadingState(*open(), 2, 4);

    // A change of membership folds it in: the reading-state file goes.
    runTask(library->reorderChannels({secondID, firstID}));
    EXPECT_FALSE(hasReadingStateFile());
    EXPECT_NE(storedBytes(), folded);
    const auto reopened = open();
    expectReadingState(*reopened, 2, 4);
    EXPECT_EQ(reopened->channels().front().id, secondID);
    EXPECT_FALSE(hasSetAsideFile());

    // So does a flush, as at quit and before sleep.
    read(0, 5);
    ASSERT_EQ(resultOf(library->whenWritten()), nullptr);
    EXPECT_TRUE(hasReadingStateFile());
    library->flush();
    EXPECT_FALSE(hasReadingStateFile());
    expectReadingState(*open(), 0, 5);
    EXPECT_FALSE(hasSetAsideFile());
}

// A storage file kept elsewhere through a symbolic link stays linked through the writer's saves:
// reading state apart, a commit and the fold at a flush all land in the link's target.
TEST_F(ReadingStateFileTest, AStorageFileLinkedFromElsewhereStaysLinkedThroughEverySave) {
    library.reset();
    const QString target = folder.filePath(u"disk/Channels.plist"_s);
    ASSERT_TRUE(QDir().mkpath(folder.filePath(u"disk"_s)));
    ASSERT_TRUE(QFile::rename(path(), target));
    ASSERT_TRUE(QFile::link(target, path()));
    library = open();

    read(2, 4);
    ASSERT_EQ(resultOf(library->whenWritten()), nullptr);
    EXPECT_TRUE(hasReadingStateFile());
    runTask(library->reorderChannels({secondID, firstID}));
    read(0, 5);
    library->flush();

    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(QFileInfo(path()).symLinkTarget(), target);
    EXPECT_FALSE(hasReadingStateFile());
    const auto reopened = openLibrary(std::make_unique<FileChannelInstallationStorage>(target));
    expectReadingState(*reopened, 0, 5);
    EXPECT_EQ(reopened->channels().front().id, secondID);
}

TEST_F(ReadingStateFileTest, AFileWrittenWithItsGenerationLoadsInAReaderThatKnowsNoneOfThis) {
    read(2, 4);
    library->flush();

    // The generation is a key that decoding passes over; the file reads as the library holds it.
    const StoredInstallationFile stored = StoredInstallationFile::decodedData(storedBytes());
    EXPECT_TRUE(stored.generation.has_value());
    InstallationFile expected = library->file();
    for (InstalledChannel& channel : expected.channels) {
        channel.interfaceContent.clear();
    }
    EXPECT_EQ(stored.file, expected);
    EXPECT_EQ(InstallationFile::decodedData(storedBytes()), expected);
}

TEST_F(ReadingStateFileTest, AReadingStateFileThatCannotBeUsedIsSetAsideAndTheLastFoldLoads) {
    read(1, 2);
    library->flush();
    // The state as of the last fold, and a later one written apart.
    read(2, 6);
    ASSERT_EQ(resultOf(library->whenWritten()), nullptr);
    library.reset();
    const QByteArray stored = storedBytes();
    const QByteArray written = *storage().loadReadingState();
    const LibraryReadingState state = LibraryReadingState::decodedData(written);

    LibraryReadingState otherGeneration = state;
    otherGeneration.generation = QUuid::createUuid();
    LibraryReadingState otherChannels = state;
    otherChannels.channels.pop_back();
    LibraryReadingState badSchedule = state;
    badSchedule.channels.back().refreshSchedule = scheduleWith(21);
    const struct {
        const char* name;
        std::optional<QByteArray> bytes;
        bool setAside;
    } cases[] = {
        {"missing", std::nullopt, false},
        {"damaged", written.left(written.size() / 2), true},
        {"not a property list", QByteArray("reading state"), true},
        {"too large", QByteArray(LibraryReadingState::largestSize + 1, 'x'), true},
        {"of another generation", otherGeneration.encodedData(), true},
        {"of other Channels", otherChannels.encodedData(), true},
        {"with a schedule the library refuses", badSchedule.encodedData(), true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QFile::remove(storage().setAsideReadingStatePath());
        QFile::remove(storage().readingStatePath());
        if (testCase.bytes) {
            writeTestFile(storage().readingStatePath(), *testCase.bytes);
        }

        const auto loaded = open();

        expectReadingState(*loaded, 1, 2);
        EXPECT_EQ(storedBytes(), stored);
        EXPECT_FALSE(hasReadingStateFile());
        EXPECT_EQ(hasSetAsideFile(), testCase.setAside);
        if (testCase.setAside) {
            QFile kept(storage().setAsideReadingStatePath());
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), *testCase.bytes);
        }
    }

    // The file as written loads with the later state.
    QFile::remove(storage().setAsideReadingStatePath());
    writeTestFile(storage().readingStatePath(), written);
    expectReadingState(*open(), 2, 6);
}

TEST_F(ReadingStateFileTest, AFoldLeavesNoReadingStateFileForTheNextStartToTake) {
    read(1, 2);
    library->flush();
    read(2, 6);
    ASSERT_EQ(resultOf(library->whenWritten()), nullptr);
    const QByteArray older = *storage().loadReadingState();
    read(0, 7);
    library->flush();

    // A kill between the fold and the removal of the older file leaves it behind.
    writeTestFile(storage().readingStatePath(), older);

    expectReadingState(*open(), 0, 7);
    EXPECT_TRUE(hasSetAsideFile());
}

TEST_F(ReadingStateFileTest, AFailingWriteIsReportedRetriedAndClearedOnceItSucceeds) {
    std::vector<ChannelInstallationLibrary::WriteStatus> reports;
    library->setWriteStatusDidChange([&] { reports.push_back(library->writeStatus()); });
    // A folder in the reading-state file's place: no file can be put there.
    const QString obstacle = storage().readingStatePath();
    ASSERT_TRUE(QDir().mkpath(obstacle + u"/inside"_s));

    read(2, 4);
    const std::exception_ptr failure = resultOf(library->whenWritten());

    // Success is not claimed, and the reader hears why, in the words of a failed save.
    ASSERT_NE(failure, nullptr);
    const QString expected =
        FileError(FileError::Code::fileWriteInvalidFileName, {}).errorDescription();
    EXPECT_EQ(descriptionOf(failure), expected);
    ASSERT_TRUE(waitUntil([&] { return library->writeStatus().failure != nullptr; }));
    EXPECT_EQ(descriptionOf(library->writeStatus().failure), expected);
    EXPECT_EQ(library->writeStatus().unwrittenViewingState, std::set<QUuid>{secondID});
    EXPECT_EQ(library->writeStatus().unwrittenSchedules, std::set<QUuid>{secondID});
    EXPECT_TRUE(library->hasUnwrittenChanges());

    // It is tried again without another change, and the report goes once it is written.
    ASSERT_TRUE(QDir(obstacle).removeRecursively());
    ASSERT_TRUE(waitUntil([&] { return library->writeStatus().failure == nullptr; }));
    EXPECT_FALSE(library->hasUnwrittenChanges());
    EXPECT_TRUE(library->writeStatus().unwrittenViewingState.empty());
    EXPECT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.back().failure, nullptr);
    expectReadingState(*open(), 2, 4);
}

TEST_F(ReadingStateFileTest, AFlushFailsOnlyWhenTheChangeIsOnDiskNowhere) {
    read(2, 4);
    // The storage file cannot be replaced: a folder with something in it took its place.
    const QByteArray folded = storedBytes();
    ASSERT_TRUE(QFile::rename(path(), path() + u".kept"_s));
    ASSERT_TRUE(QDir().mkpath(path() + u"/inside"_s));

    // The fold fails, but the reading state is safe in its own file.
    EXPECT_NO_THROW(library->flush());
    EXPECT_FALSE(library->hasUnwrittenChanges());

    ASSERT_TRUE(QFile::remove(storage().readingStatePath()));
    ASSERT_TRUE(QDir().mkpath(storage().readingStatePath() + u"/inside"_s));
    read(0, 5);
    EXPECT_ANY_THROW(library->flush());
    EXPECT_TRUE(library->hasUnwrittenChanges());

    // Once the disk takes it again, the next flush folds it.
    ASSERT_TRUE(QDir(path()).removeRecursively());
    ASSERT_TRUE(QDir(storage().readingStatePath()).removeRecursively());
    ASSERT_TRUE(QFile::rename(path() + u".kept"_s, path()));
    EXPECT_EQ(storedBytes(), folded);
    library->flush();
    EXPECT_FALSE(hasReadingStateFile());
    expectReadingState(*open(), 0, 5);
}

// What the program logs while it lives, from any thread.
class LoggedMessages final {
public:
    LoggedMessages() {
        const std::lock_guard lock(mutex());
        sink() = &messages_;
        previous_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) {
                const std::lock_guard lock(mutex());
                if (sink() != nullptr) {
                    sink()->append(message);
                }
            });
    }
    ~LoggedMessages() {
        qInstallMessageHandler(previous_);
        const std::lock_guard lock(mutex());
        sink() = nullptr;
    }
    LoggedMessages(const LoggedMessages&) = delete;
    LoggedMessages& operator=(const LoggedMessages&) = delete;

    QStringList messages() const {
        const std::lock_guard lock(mutex());
        return messages_;
    }

private:
    static std::mutex& mutex() {
        static std::mutex shared;
        return shared;
    }
    static QStringList*& sink() {
        static QStringList* current = nullptr;
        return current;
    }

    QStringList messages_;
    QtMessageHandler previous_ = nullptr;
};

// A reading-state file linked into a folder that is not there (a disk that is not mounted): the
// failure names that file, in the error the reader is given and in the log, and does not call
// the storage file unwritten; the fold writes the storage file as ever, and the link stays.
TEST_F(ReadingStateFileTest, AReadingStateLinkIntoAMissingFolderIsTheFileNamedInTheFailure) {
    const QString link = storage().readingStatePath();
    ASSERT_TRUE(QFile::link(folder.filePath(u"unmounted/Channels.reading.plist"_s), link));
    const LoggedMessages log;

    read(2, 4);
    const std::exception_ptr failure = resultOf(library->whenWritten());

    ASSERT_NE(failure, nullptr);
    const QString unreachable =
        u"Orrisweave\u2019s library file %1 can\u2019t be reached (no such file or directory)."_s
            .arg(link);
    EXPECT_EQ(descriptionOf(failure), unreachable);
    const QStringList logged = log.messages();
    EXPECT_TRUE(logged.contains(u"The reading-state file could not be written: "_s + unreachable))
        << logged.join(u'\n').toStdString();
    EXPECT_TRUE(logged.filter(u"The Channels file could not be written"_s).isEmpty())
        << logged.join(u'\n').toStdString();

    library->flush();
    EXPECT_FALSE(library->hasUnwrittenChanges());
    expectReadingState(*open(), 2, 4);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(u"unmounted"_s)));
}

} // namespace
} // namespace orrisweave
