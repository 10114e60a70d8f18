/*
 * Checks how the storage folder is chosen: from its own variable when that holds an absolute path,
 * from the data location when it is absent, and with an error when its value is unusable. The
 * tests set variables through scoped objects that must outlive the call, and expect the
 * environment to be read anew at each call. The last test puts the same rules to a folder handed
 * in directly.
 */
#include "app/management/storage_directory.h"
#include "core/model/file_path_bytes.h"
#include "tests/support/scoped_environment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using test_support::ScopedEnvironmentVariable;

TEST(StorageDirectory, TakesTheVariableCleanedWhenItIsAnAbsolutePath) {
    const ScopedEnvironmentVariable variable("ORRISWEAVE_STORAGE_DIRECTORY",
                                             "/srv/reader/../orrisweave/");

    // "reader/.." cancels out and the final slash goes.
    EXPECT_EQ(resolveStorageDirectory(), u"/srv/orrisweave"_s);
    // The folder name counts only in the data location: nothing is appended to a path taken from
    // the variable.
    EXPECT_EQ(resolveStorageDirectory(u"Orrisweave"), u"/srv/orrisweave"_s);
}

TEST(StorageDirectory, FallsBackToTheNamedFolderInTheDataLocation) {
    QTemporaryDir data;
    // Absent, not empty: an empty value is refused instead of leading to the fallback.
    const ScopedEnvironmentVariable variable("ORRISWEAVE_STORAGE_DIRECTORY", std::nullopt);
    const ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", QFile::encodeName(data.path()));

    EXPECT_EQ(resolveStorageDirectory(), data.path() + u"/org.orrisweave.Reader"_s);
    EXPECT_EQ(resolveStorageDirectory(u"Orrisweave"), data.path() + u"/Orrisweave"_s);
    // Resolving only names the folder and does not make it.
    EXPECT_FALSE(QFileInfo::exists(data.path() + u"/org.orrisweave.Reader"_s));
}

// A folder named in another encoding than UTF-8 (a Latin-1 home, an old disk) is the user's
// folder, byte for byte: read as UTF-8 it would name another, empty one.
TEST(StorageDirectory, KeepsTheBytesOfEachVariableItIsMadeFrom) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The byte e9 is a letter in Latin-1, but before a slash it is not valid UTF-8, so a plain
    // UTF-8 conversion could not give it back.
    const QByteArray latin1 = QFile::encodeName(root.path()) + "/jos\xe9";
    // The cases go down the order of precedence: each leaves the variables that would win over the
    // named one unset.
    const struct {
        const char* name;
        std::optional<QByteArray> storage;
        std::optional<QByteArray> dataHome;
        std::optional<QByteArray> home;
        QByteArray expected;
    } cases[] = {
        {"ORRISWEAVE_STORAGE_DIRECTORY", latin1 + "/reader", std::nullopt, std::nullopt,
         latin1 + "/reader"},
        {"XDG_DATA_HOME", std::nullopt, latin1 + "/data", std::nullopt,
         latin1 + "/data/org.orrisweave.Reader"},
        {"HOME", std::nullopt, std::nullopt, latin1,
         latin1 + "/.local/share/org.orrisweave.Reader"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const ScopedEnvironmentVariable storage("ORRISWEAVE_STORAGE_DIRECTORY", testCase.storage);
        const ScopedEnvironmentVariable dataHome("XDG_DATA_HOME", testCase.dataHome);
        // A case that names no home keeps the present one, while the other two variables are taken
        // away.
        const ScopedEnvironmentVariable home("HOME",
                                             testCase.home ? testCase.home : qgetenv("HOME"));
        EXPECT_EQ(filePathBytes(resolveStorageDirectory()), testCase.expected);
    }
}

// "~/data" is relative as well: a shell expands the tilde, the resolver does not.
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
            // Reached only when nothing was thrown. Unlike FAIL(), this lets the remaining values
            // be tried.
            ADD_FAILURE() << "accepted \"" << testCase.value.constData() << '"';
        } catch (const StorageDirectoryError& error) {
            EXPECT_EQ(error.reason(), testCase.reason);
            EXPECT_TRUE(error.errorDescription().contains(u"ORRISWEAVE_STORAGE_DIRECTORY"_s));
            EXPECT_TRUE(error.recoverySuggestion().has_value());
        }
    }
}

// The dot and the final slash are cleaned away as for the variable, and empty or relative paths
// throw the same error type.
TEST(StorageDirectory, ChecksAFolderHandedIn) {
    EXPECT_EQ(checkedStorageFolder(u"/a/./b/"_s), u"/a/b"_s);
    for (const QString& refused : {u""_s, u"."_s, u"a/b"_s}) {
        EXPECT_THROW(checkedStorageFolder(refused), StorageDirectoryError);
    }
}

} // namespace
} // namespace orrisweave
