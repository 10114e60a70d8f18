#pragma once

#include "app/management/library_access_error.h"
#include "core/library/installation_library.h"
#include "core/library/regular_file.h"
#include "core/network/transfer_configuration.h"

#include <QString>
#include <QStringView>
#include <memory>
#include <optional>

namespace orrisweave {

// The name of the installation library's storage file in the storage folder.
inline constexpr QStringView installationStorageFileName = u"Channels.plist";

// The storage file's path: "Channels.plist" in the folder of resolveStorageDirectory (the
// ORRISWEAVE_STORAGE_DIRECTORY folder whenever the variable is set, else the application's
// folder in the user's data location). The environment is read afresh on every call; nothing is
// created. Throws StorageDirectoryError, also for a variable that is set but empty: an empty
// path would name the working directory.
QString installationStorageFilePath();

// The installation library over the storage file, with the standard client limits, an HTTP
// client without cookies, cache or kept credentials built from `transfer`, and the system clock.
// There is one library per storage file in the process: while a library built here lives, every
// call for the same file returns that one, so no two libraries ever write one file. Otherwise a
// new library is loaded; its loading errors, and those of installationStorageFilePath, reach the
// caller and nothing is kept, so the next call tries again; a storage file that is there but
// cannot be read is LibraryAccessError unreadableFile, which names it. Main thread.
//
// Its Channels' manifests are checked in the background, that of the Channel holding the active
// location first and on its own (ChannelInstallationLibrary::finishLoadingActiveChannel, then
// finishLoading), so that the window need not wait.
std::shared_ptr<ChannelInstallationLibrary>
makeInstallationLibrary(const ChannelTransferConfiguration& transfer = {});

// When the storage file is a symbolic link whose target does not exist (kept on a disk that is
// not mounted, say), the error that says so (LibraryAccessError danglingFileLink); none
// otherwise, also when the path cannot be resolved. A library opened over it would start empty
// and replace what the link leads to once the disk is back, so such a start is refused.
std::optional<LibraryAccessError> danglingStorageFile();

// Starts reading and decoding the storage file on a thread of its own, for the next library
// makeInstallationLibrary loads over that file, so that the reader builds its window meanwhile.
// Nothing happens when the storage file's path cannot be resolved (opening the library reports
// that). Called only once this process holds the library (lockLibrary), so that
// nothing is read of a library another reader holds. Main thread.
void prefetchInstallationFile();

// From now on the storage file is read so that `abandoned` can give its loading up between the
// bounded pieces it is read in (see readRegularFileIfPresent): the loading, and with it the
// library's creation, then fails with TaskCancelledError. The reader gives its loading up once it
// is asked to end, instead of reading a huge file first. Call it before
// prefetchInstallationFile; main thread.
void abandonInstallationLoadingWhen(ReadAbandonment abandoned);

} // namespace orrisweave
