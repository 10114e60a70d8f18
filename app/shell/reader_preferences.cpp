/*
 * Picks the QSettings store that holds the reader's preferences. The suite is worked out purely
 * from the environment and process ID handed in, and readerPreferences supplies those of the
 * running process, then falls back to the application name when no suite applies.
 */
#include "app/shell/reader_preferences.h"

#include "app/management/storage_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

const QString organization = u"Orrisweave"_s;
const QString application = u"Orrisweave"_s;
const QString applicationID = u"org.orrisweave.Reader"_s;

} // namespace

std::optional<QString> readerPreferencesSuite(const QProcessEnvironment& environment,
                                              qint64 processID) {
    const QString storageVariable = QString::fromLatin1(storageDirectoryVariable);
    if (environment.contains(storageVariable)) {
        // The folder's own name, also when the path ends in a slash.
        const QString path = QDir::cleanPath(environment.value(storageVariable));
        // For "/tmp/run7/" cleanPath gives "/tmp/run7", so the suite ends in ".run7"; uncleaned,
        // fileName would be empty. Folders that differ only in their parents share a suite.
        return applicationID + u".reader-tests."_s + QFileInfo(path).fileName();
    }
    if (environment.contains(u"XCTestConfigurationFilePath"_s)) {
        return applicationID + u".reader-native-tests."_s + QString::number(processID);
    }
    return std::nullopt;
}

std::unique_ptr<QSettings> readerPreferences() {
    const std::optional<QString> suite = readerPreferencesSuite(
        QProcessEnvironment::systemEnvironment(), QCoreApplication::applicationPid());
    return std::make_unique<QSettings>(organization, suite.value_or(application));
}

} // namespace orrisweave
