#include "core/model/channel_interface_content.h"
#include "core/model/contract_error.h"
#include "core/model/decoding/channel_manifest_decoder.h"
#include "tests/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <set>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// The valid manifests that later work relies on; each file name starts with its schema version.
struct Fixture {
    QString name;
    QByteArray bytes;
    QString contentType;
};

std::vector<Fixture> validFixtures() {
    const QDir directory(
        test_support::sourceTreePath(QStringLiteral("tests/fixtures/manifests/valid")));
    const QRegularExpression versionPrefix(u"^v(\\d+)-"_s);
    std::vector<Fixture> fixtures;
    for (const QString& name : directory.entryList({u"*.json"_s}, QDir::Files, QDir::Name)) {
        QFile file(directory.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        fixtures.push_back({name, file.readAll(),
                            u"application/vnd.veldtwing.channel+json; version="_s +
                                versionPrefix.match(name).captured(1)});
    }
    return fixtures;
}

ChannelSnapshot decode(const Fixture& fixture) {
    return ChannelManifestDecoder().decode(fixture.bytes, fixture.contentType);
}

TEST(ValidManifestFixturesTest, DecodeAndTogetherUseEveryViewAndFieldKind) {
    const std::vector<Fixture> fixtures = validFixtures();
    ASSERT_GE(fixtures.size(), 6u);
    std::set<ChannelViewKind> viewKinds;
    std::set<ChannelFieldKind> fieldKinds;
    std::set<std::int64_t> versions;
    for (const Fixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name.toStdString());
        try {
            const ChannelSnapshot snapshot = decode(fixture);
            versions.insert(snapshot.schemaVersion);
            for (const ChannelView& view : snapshot.views) {
                viewKinds.insert(view.kind);
            }
            for (const ChannelObjectType& type : snapshot.objectTypes) {
                for (const ChannelField& field : type.fields) {
                    fieldKinds.insert(field.kind);
                }
            }
        } catch (const ChannelContractError& error) {
            ADD_FAILURE() << error.what();
        }
    }
    EXPECT_EQ(versions, (std::set<std::int64_t>{2, 4, 6, 8, 9, 10}));
    EXPECT_EQ(viewKinds.size(), 9u) << "every supported kind, and unsupported";
    EXPECT_EQ(fieldKinds.size(), 10u);
}

TEST(ValidManifestFixturesTest, FingerprintEveryViewWithContentTheSameWayEachTime) {
    for (const Fixture& fixture : validFixtures()) {
        SCOPED_TRACE(fixture.name.toStdString());
        const ChannelSnapshot snapshot = decode(fixture);
        const ChannelInterfaceFingerprints prints =
            ChannelInterfaceContent::viewFingerprints(snapshot);
        std::size_t withContent = 0;
        for (const ChannelView& view : snapshot.views) {
            withContent += view.startCollectionID && view.kind != ChannelViewKind::unsupported;
        }
        EXPECT_EQ(prints.size(), withContent);
        EXPECT_EQ(ChannelInterfaceContent::viewFingerprints(decode(fixture)), prints);
    }
}

TEST(ValidManifestFixturesTest, RefuseWhatTheValidatorRefusesAfterReading) {
    const std::vector<Fixture> fixtures = validFixtures();
    const auto named = [&](const char16_t* name) {
        for (const Fixture& fixture : fixtures) {
            if (fixture.name == QString::fromUtf16(name)) {
                return fixture;
            }
        }
        ADD_FAILURE() << "no fixture";
        return Fixture{};
    };
    struct Case {
        const char16_t* fixture;
        QByteArray from;
        QByteArray to;
        ChannelContractError expected;
    };
    const Case cases[] = {
        {u"v6-calendar.json", R"("name": "Calendar")", R"("name": " \n ")",
         ChannelContractError::invalidManifest(u"channel.name must not be blank"_s)},
        {u"v6-calendar.json", R"("description": "Along the river.")", R"("description": null)",
         ChannelContractError::invalidManifest(u"v6 optional values must be omitted"_s)},
        {u"v4-journal.json", R"("ownerHandle": "orrisweave-tests")", R"("ownerHandle": "admin")",
         ChannelContractError::invalidManifest(
             u"Channel Home requires a public owner handle and valid creation/update timestamps"_s)},
        {u"v9-everything.json", R"("timeZone": "Europe/Paris")", R"("timeZone": "Mars/Olympus")",
         ChannelContractError::invalidManifest(u"Event requires a name, explicit flags, public "
                                               u"visibility and a named time zone"_s)},
    };
    for (const Case& c : cases) {
        Fixture fixture = named(c.fixture);
        SCOPED_TRACE(fixture.name.toStdString() + ": " + c.to.toStdString());
        ASSERT_TRUE(fixture.bytes.contains(c.from));
        fixture.bytes.replace(c.from, c.to);
        try {
            decode(fixture);
            ADD_FAILURE() << "accepted";
        } catch (const ChannelContractError& error) {
            EXPECT_EQ(error, c.expected) << error.what();
        }
    }
}

} // namespace
} // namespace orrisweave
