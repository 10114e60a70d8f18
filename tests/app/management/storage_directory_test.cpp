#include "app/management/storage_directory.h"
#include "tests/support/scoped_environment.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using test_support::ScopedEnvironmentVariable;

TEST(StorageDirectory, TakesTheVariableCleanedWhenItIsAnAbsolutePath) {
    const ScopedEnvironmentVariable variable("ORRISWEAVE_STORAGE_DIRECTORY",
                                             "/srv/reader/../orrisweave/");

    EXPECT_EQ(resolveStorageDirectory(), u"/srv/orrisweave"_s);
    EXPECT_EQ(resolveStorageDirectory(u"Orrisweave"), u"/srv/orrisweave"_s);
}

TEST(StorageDirectory, FallsBackToTheNamedFolderInTheDataLocation) {
    QTemporaryDir data;
    const ScopedEnvironmentVariable variable("ORRISWEAVE_STORAGE_DIRECTORY", std::nullopt);
    const ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data.path()));

    EXPECT_EQ(resolveStorageDirectory(), data.path() + u"/org.orrisweave.Reader"_s);
    EXPECT_EQ(resolveStorageDirectory(u"Orrisweave"), data.path() + u"/Orrisweave"_s);
    EXPECT_FALSE(QFileInfo::exists(data.path() + u"/org.orrisweave.Reader"_s));
}

TEST(StorageDirectory, RefusesAnEmptyOrRelativeVariable) {
    const struct {
        QByteArray value;
        StorageDirectoryError::Reason reason;
    } cases[] = {
        {"", StorageDirectoryError::Reason::emptyVariable},
        {".", StorageDirectoryError::Reason::relativeVariable},
        {"data", StorageDirectoryError::Reason::relativeVariable},
        {"./data", StorageDirectoryError::Reason::relativeVariable},
        {"~/data", StorageDirectoryError::Reason::relativeVariable},
    };
    for (const auto& testCase : cases) {
        const ScopedEnvironmentVariable variable("ORRISWEAVE_STORAGE_DIRECTORY", testCase.value);
        try {
            resolveStorageDirectory();
            ADD_FAILURE() << "accepted \"" << testCase.value.constData() << '"';
        } catch (const StorageDirectoryError& error) {
            EXPECT_EQ(error.reason(), testCase.reason);
            EXPECT_TRUE(error.errorDescription().contains(u"ORRISWEAVE_STORAGE_DIRECTORY"_s));
            EXPECT_TRUE(error.recoverySuggestion().has_value());
        }
    }
}

TEST(StorageDirectory, ChecksAFolderHandedIn) {
    EXPECT_EQ(checkedStorageFolder(u"/a/./b/"_s), u"/a/b"_s);
    for (const QString& refused : {u""_s, u"."_s, u"a/b"_s}) {
        EXPECT_THROW(checkedStorageFolder(refused), StorageDirectoryError);
    }
}

} // namespace
} // namespace orrisweave
