/*
 * Checks which address a starter Channel reports for its manifest, and how the errors for repeated
 * starter Channels read and compare. Both tests build their values directly from the same constant
 * identity and addresses, so neither depends on the other having run.
 */
#include "core/library/starter_channel.h"

#include <QString>
#include <QUuid>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

const QUuid starterID(u"6e1a4b52-8c3d-4f6a-9b2e-1d0c7f5a3e21"_s);
// The two addresses differ in host and path, so an accessor that returned the wrong one would fail
// the comparisons below.
const ChannelURL installAddress = *ChannelURL::parse(u"https://starter.example.com/channel"_s);
const ChannelURL manifestAddress = *ChannelURL::parse(u"https://cdn.example.com/manifest.json"_s);

TEST(StarterChannelTest, TheManifestBelongsToTheInstallAddressUnlessOneIsGiven) {
    const StarterChannel withoutManifestAddress(starterID, installAddress, std::nullopt,
                                                u"application/json"_s, "{}");
    const StarterChannel withManifestAddress(starterID, installAddress, manifestAddress,
                                             u"application/json"_s, "{}");

    EXPECT_EQ(withoutManifestAddress.manifestURL(), installAddress);
    EXPECT_EQ(withoutManifestAddress.installURL(), installAddress);
    EXPECT_EQ(withManifestAddress.manifestURL(), manifestAddress);
    EXPECT_EQ(withManifestAddress.installURL(), installAddress);
    EXPECT_EQ(withManifestAddress.id(), starterID);
    EXPECT_EQ(withManifestAddress.contentType(), u"application/json"_s);
    EXPECT_EQ(withManifestAddress.bytes(), QByteArray("{}"));
}

TEST(StarterChannelTest, DescribesRepeatsWithTheValueFollowedDirectlyByAFullStop) {
    // The identity is written in lower case above but expected here in upper case and without
    // braces, unlike the text QUuid::toString() gives by default.
    EXPECT_EQ(StarterChannelError::duplicateIdentity(starterID).errorDescription(),
              u"Starter Channels contain a repeated Channel identity: "
              u"6E1A4B52-8C3D-4F6A-9B2E-1D0C7F5A3E21."_s);
    EXPECT_EQ(
        StarterChannelError::duplicateURL(installAddress).errorDescription(),
        u"Starter Channels contain a repeated address: https://starter.example.com/channel."_s);
    // Two separately built errors are equal when they carry the same address.
    EXPECT_EQ(StarterChannelError::duplicateURL(installAddress),
              StarterChannelError::duplicateURL(installAddress));
    EXPECT_NE(StarterChannelError::duplicateURL(installAddress),
              StarterChannelError::duplicateURL(manifestAddress));
    // createUuid() gives a random identity, so it will practically never match the constant one.
    EXPECT_NE(StarterChannelError::duplicateIdentity(starterID),
              StarterChannelError::duplicateIdentity(QUuid::createUuid()));
}

} // namespace
} // namespace orrisweave
