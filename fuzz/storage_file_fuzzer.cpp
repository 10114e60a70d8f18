// Feeds arbitrary bytes to the installation library's loader as its storage file: the bounded
// pass over the property list, its reader (or libplist), the decoding of the tree and the checks
// of loading.
// Refusals are expected; crashes, sanitizer reports, undescribed errors and a loaded file that
// does not load again as it was are not.

#include "core/library/installation_library.h"
#include "core/library/installation_storage.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "fuzz/fuzz_support.h"

#include <memory>

using namespace orrisweave;

namespace {

std::unique_ptr<ChannelInstallationLibrary> opened(const QByteArray& bytes) {
    try {
        return std::make_unique<ChannelInstallationLibrary>(
            std::make_unique<ArchivedInstallationStorage>(bytes), nullptr, ChannelManifestDecoder(),
            [] { return Instant::fromSecondsSince1970(1.8e9); });
    } catch (const DescribedError& error) {
        fuzzing::requireDescribed(error);
        return nullptr;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::unique_ptr<ChannelInstallationLibrary> library =
        opened(fuzzing::bytesOf(data, size));
    if (library) {
        // What loaded, written as the library writes it, loads again unchanged.
        const std::unique_ptr<ChannelInstallationLibrary> again =
            opened(library->file().encodedData());
        fuzzing::require(again != nullptr && again->file() == library->file(),
                         "a loaded storage file does not load again as it was written");
    }
    return 0;
}
