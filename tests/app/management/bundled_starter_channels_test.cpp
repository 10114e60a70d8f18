/*
 * Checks how the catalog of starter Channels is loaded, both the shipped one and small ones
 * written to a temporary folder. CatalogFolder writes the catalog and the manifest files beside
 * it, entry() builds the text of one catalog entry, and load() turns the folder into a list of
 * starters or throws. The type of the exception tells the failures apart: CatalogError for the
 * catalog's own rules, JSONDecodingError for text that does not decode, and FileError for a file
 * that is absent. A load gives the whole list or none of it.
 */
#include "app/management/bundled_starter_channels.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "core/model/file_error.h"
#include "core/model/json_decoding_error.h"
#include "core/model/uuid_text.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using BundledStarterChannels::CatalogError;

// A resource folder of the test's own: a catalog and the manifest files it names.
class CatalogFolder {
public:
    void write(const QString& name, const QByteArray& contents) {
        test_support::writeTestFile(QDir(folder_.path()).filePath(name), contents);
    }
    // The entries go in as raw JSON, already joined by commas; passing none gives an empty list of
    // Channels.
    void writeCatalog(const QByteArray& entries, int version = 1) {
        write(u"StarterChannels.json"_s, "{\"version\": " + QByteArray::number(version) +
                                             ", \"channels\": [" + entries + "]}");
    }
    QString path() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
};

// Nothing is escaped here, so a backslash in the manifest name must already be doubled for JSON.
// The extra text follows the last field directly and therefore has to begin with a comma.
QByteArray entry(const QByteArray& manifest, const QByteArray& extra = {}) {
    return R"({"id": "0E4A7C52-91B3-4D6F-8A2E-3F5B6C7D8E90", "installURL": "https://a.example/c.json", )"
           R"("manifest": ")" +
           manifest + R"(", "contentType": "application/vnd.veldtwing.channel+json; version=9")" +
           extra + "}";
}

TEST(BundledStarterChannelsTest, TheShippedCatalogLoadsAndEachManifestDecodesToItsEntry) {
    const std::vector<StarterChannel> starters = BundledStarterChannels::load();
    ASSERT_EQ(starters.size(), 2u);
    std::set<QString> viewKinds;
    for (const StarterChannel& starter : starters) {
        // Decoding with the entry's own content type shows that the shipped bytes and the declared
        // type belong together.
        const ChannelSnapshot snapshot =
            ChannelManifestDecoder().decode(starter.bytes(), starter.contentType());
        EXPECT_EQ(snapshot.channel.id, starter.id());
        EXPECT_EQ(starter.manifestURL(), starter.installURL());
        EXPECT_TRUE(starter.installURL().absoluteString().startsWith(u"https://orrisweave.org/"_s));
        for (const ChannelView& view : snapshot.views) {
            viewKinds.insert(rawText(view.kind));
        }
    }
    // Together the starters show every kind of interface on a first run.
    EXPECT_EQ(viewKinds,
              (std::set<QString>{u"browse"_s, u"bookmarks"_s, u"downloads"_s, u"events"_s,
                                 u"search"_s, u"publication"_s, u"contentPage"_s, u"map"_s}));
}

TEST(BundledStarterChannelsTest, AFolderThatIsNotThereIsMissingResources) {
    try {
        // The ":/" prefix names a Qt resource path. Only a folder that does not exist gives this
        // error; an existing folder without a catalog in it gives a FileError.
        BundledStarterChannels::load(u":/no-such-folder"_s);
        FAIL() << "loaded";
    } catch (const CatalogError& error) {
        EXPECT_EQ(error.errorCase(), CatalogError::Case::missingResources);
        EXPECT_EQ(error.errorDescription(), u"The bundled Starter Channels catalog is missing."_s);
    }
}

TEST(BundledStarterChannelsTest, EntriesReadTheirFieldsAndDefaultTheManifestAddress) {
    CatalogFolder folder;
    folder.write(u"a.json"_s, "{}");
    // The three entries leave out manifestURL, give it, and set it to null. Null counts as left
    // out, so the first and the third fall back to the install address.
    folder.writeCatalog(entry("a.json") + ", " +
                        entry("a.json", R"(, "manifestURL": "https://cdn.example/m.json")") + ", " +
                        entry("a.json", R"(, "manifestURL": null)"));
    const std::vector<StarterChannel> starters = BundledStarterChannels::load(folder.path());
    ASSERT_EQ(starters.size(), 3u);
    EXPECT_EQ(starters[0].manifestURL().absoluteString(), u"https://a.example/c.json"_s);
    EXPECT_EQ(starters[1].manifestURL().absoluteString(), u"https://cdn.example/m.json"_s);
    EXPECT_EQ(starters[2].manifestURL().absoluteString(), u"https://a.example/c.json"_s);
    // The bytes are those of the file. Loading accepts a bare {} here, so checking the manifest's
    // content is left to the decoder.
    EXPECT_EQ(starters[0].bytes(), QByteArray("{}"));
    EXPECT_EQ(starters[0].contentType(), u"application/vnd.veldtwing.channel+json; version=9"_s);

    folder.writeCatalog({});
    EXPECT_TRUE(BundledStarterChannels::load(folder.path()).empty());
}

TEST(BundledStarterChannelsTest, ManifestNamesThatAreNotPlainJSONFileNamesAreRefused) {
    // Traversal out of the resource folder, in either separator, is a refused name too.
    const QByteArray refused[] = {
        "",       "x/a.json", "x\\\\a.json",          "../a.json", "..\\\\a.json", "/a.json",
        "a.JSON", "a.txt",    "StarterChannels.json", ".json",     "a.json."};
    for (const QByteArray& name : refused) {
        CatalogFolder folder;
        // The folder does hold an a.json, so a name such as "../a.json" or "a.JSON" has to be
        // refused for its form.
        folder.write(u"a.json"_s, "{}");
        folder.writeCatalog(entry(name));
        try {
            BundledStarterChannels::load(folder.path());
            // ADD_FAILURE lets the loop go on to the remaining names, where FAIL would end the
            // test at the first one accepted.
            ADD_FAILURE() << "accepted " << name.toStdString();
        } catch (const CatalogError& error) {
            EXPECT_EQ(error.errorCase(), CatalogError::Case::invalidManifestName);
            // The message shows the name after JSON decoding: the bytes x\\a.json in the catalog
            // are reported as x\a.json, so each doubled backslash is reduced to one before
            // comparing.
            const QString found = QString::fromUtf8(name).replace(u"\\\\"_s, u"\\"_s);
            EXPECT_EQ(error.errorDescription(),
                      u"Starter Channel manifest must be a JSON filename: "_s + found + u"."_s);
        }
    }
}

TEST(BundledStarterChannelsTest, TheCatalogFailsWholeInTheOrderOfItsChecks) {
    CatalogFolder folder;
    folder.write(u"a.json"_s, "{}");

    folder.writeCatalog(entry("a.json"), 2);
    try {
        BundledStarterChannels::load(folder.path());
        FAIL() << "loaded";
    } catch (const CatalogError& error) {
        EXPECT_EQ(error.errorCase(), CatalogError::Case::unsupportedVersion);
        EXPECT_EQ(error.errorDescription(), u"Unsupported Starter Channels catalog version: 2."_s);
    }

    // Malformed text fails as decoding, before the version is looked at.
    folder.write(u"StarterChannels.json"_s, R"({"version": 2, "channels": [}")");
    EXPECT_THROW(BundledStarterChannels::load(folder.path()), JSONDecodingError);
    // The version is a supported one, so what fails here is the absent channels list.
    folder.write(u"StarterChannels.json"_s, R"({"version": 1})");
    EXPECT_THROW(BundledStarterChannels::load(folder.path()), JSONDecodingError);

    // A missing manifest fails the whole load with a file error.
    folder.writeCatalog(entry("a.json") + ", " + entry("missing.json"));
    // The first entry is good and its file exists, yet no partial list comes back.
    EXPECT_THROW(BundledStarterChannels::load(folder.path()), FileError);

    // A missing catalog is a file error too, not missingResources.
    QFile::remove(QDir(folder.path()).filePath(u"StarterChannels.json"_s));
    EXPECT_THROW(BundledStarterChannels::load(folder.path()), FileError);
}

} // namespace
} // namespace orrisweave
