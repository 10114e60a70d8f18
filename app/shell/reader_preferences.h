#pragma once

#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

namespace orrisweave {

// The store of reader preferences (split fractions, zoom, scroll offsets, selected posts, the
// dismissed invitation). Test runs keep theirs apart from the user's:
// - with ORRISWEAVE_STORAGE_DIRECTORY set (any value): the suite
//   "org.orrisweave.Reader.reader-tests.<last path component of that value>", so each storage
//   folder a test uses gets preferences of its own;
// - otherwise, in a test run (XCTestConfigurationFilePath set): the suite
//   "org.orrisweave.Reader.reader-native-tests.<process id>";
// - otherwise the application's own settings.
// Stores of the same suite share their contents; each call makes a new store object.
std::unique_ptr<QSettings> readerPreferences();

// The suite for `environment`, none for the application's own settings.
std::optional<QString> readerPreferencesSuite(const QProcessEnvironment& environment,
                                              qint64 processID);

} // namespace orrisweave
