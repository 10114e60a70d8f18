#pragma once

#include "core/model/channel_url.h"
#include "core/model/described_error.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>

namespace orrisweave {

// Where the application looks for new versions of itself, as the build configured it: the feed's
// https address and the Ed25519 public key (Base64 of 32 bytes) its signatures are made with.
// Both are empty in a default build, which turns the updater off.
struct ApplicationUpdateSettings {
    QString feedURL;
    QString publicKey;

    // The values written into this build.
    static ApplicationUpdateSettings builtIn();
};

// Whether the settings are usable: an https address (any letter case) with a host and no user
// or password, and a key that is Base64 of exactly 32 bytes.
bool validateUpdaterConfiguration(const ApplicationUpdateSettings& settings);

// One release as the feed describes it. The feed is a JSON object
//   {"version": "1.2.0", "releasePage": "https://...", "notes": "..."}
// ("notes" optional), signed with a detached Ed25519 signature over its exact bytes, served as
// Base64 at the feed's address with ".sig" added to its path.
struct ApplicationUpdateFeed {
    QString version;
    ChannelURL releasePage;
    QString notes;

    // Reads the feed's bytes strictly; throws ApplicationUpdateError::invalidFeed.
    static ApplicationUpdateFeed parse(const QByteArray& bytes);
};

// The address of the feed's detached signature.
std::optional<ChannelURL> updateSignatureURL(const ChannelURL& feedURL);

// Whether `signatureBase64` is a valid Ed25519 signature of `message` by `publicKeyBase64`.
bool verifyUpdateSignature(const QByteArray& message, const QByteArray& signatureBase64,
                           const QString& publicKeyBase64);

// Whether dotted version `candidate` ("1.10.2") is newer than `current`, comparing numbers part
// by part (missing parts count as 0). A version that is not dotted numbers is never newer.
bool isNewerVersion(QStringView candidate, QStringView current);

class ApplicationUpdateError final : public DescribedError {
public:
    enum class Code { invalidFeed, invalidSignature, unavailable };

    explicit ApplicationUpdateError(Code code) : code_(code) {}
    Code code() const { return code_; }
    QString errorDescription() const override;

private:
    Code code_;
};

} // namespace orrisweave
