/*
 * Checks the updater's settings, reads a release feed, derives the address of its signature,
 * verifies that signature and compares version numbers. The functions share no state and do no
 * loading: a caller passes in the bytes it has. parse() does not look at the signature, so
 * verifying the same bytes is a separate call to verifyUpdateSignature(). Bad settings, signatures
 * and versions are answered with false, while a bad feed throws ApplicationUpdateError.
 */
#include "app/shell/update_feed.h"

#include "core/model/strict_json_scanner.h"
#include "core/model/url_components.h"
#include "core/model/url_policy.h"

#include <QList>
#include <memory>
#include <openssl/evp.h>

using namespace Qt::StringLiterals;

#ifndef ORRISWEAVE_UPDATE_FEED_URL
#define ORRISWEAVE_UPDATE_FEED_URL ""
#endif
#ifndef ORRISWEAVE_UPDATE_PUBLIC_KEY
#define ORRISWEAVE_UPDATE_PUBLIC_KEY ""
#endif

namespace orrisweave {
namespace {

constexpr qsizetype ed25519KeyBytes = 32;
constexpr qsizetype ed25519SignatureBytes = 64;
constexpr std::int64_t feedNestingDepth = 8;

// Without the abort option Qt skips characters that are not Base64 and decodes the rest. Decoding
// says nothing about length, so callers compare the size themselves.
std::optional<QByteArray> strictBase64(QByteArrayView text) {
    const auto result =
        QByteArray::fromBase64Encoding(text.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    return *result;
}

// A missing member, a null and a value of another type all end in the same invalidFeed error.
QString requiredString(const JSONValue& object, QStringView key) {
    const std::optional<JSONValue> member = object.member(key);
    if (!member || member->kind() != JSONValue::Kind::string) {
        throw ApplicationUpdateError(ApplicationUpdateError::Code::invalidFeed);
    }
    return member->toString();
}

} // namespace

ApplicationUpdateSettings ApplicationUpdateSettings::builtIn() {
    return {QStringLiteral(ORRISWEAVE_UPDATE_FEED_URL),
            QStringLiteral(ORRISWEAVE_UPDATE_PUBLIC_KEY)};
}

bool validateUpdaterConfiguration(const ApplicationUpdateSettings& settings) {
    const std::optional<URLComponents> parts = URLComponents::parse(settings.feedURL);
    if (!parts || !parts->scheme() || parts->scheme()->toLower() != u"https"_s) {
        return false;
    }
    // The mere presence of a user or password refuses the address, even an empty one. ChannelURL
    // has to accept it as well.
    if (!parts->host() || parts->host()->isEmpty() || parts->user() || parts->password() ||
        !ChannelURL::parse(settings.feedURL)) {
        return false;
    }
    const std::optional<QByteArray> key = strictBase64(settings.publicKey.toLatin1());
    return settings.publicKey.size() == settings.publicKey.toLatin1().size() && key &&
           key->size() == ed25519KeyBytes;
}

ApplicationUpdateFeed ApplicationUpdateFeed::parse(const QByteArray& bytes) {
    JSONValue document;
    try {
        document = checkJSONDocument(bytes, feedNestingDepth);
    } catch (const DescribedError&) {
        throw ApplicationUpdateError(ApplicationUpdateError::Code::invalidFeed);
    }
    if (document.kind() != JSONValue::Kind::object) {
        throw ApplicationUpdateError(ApplicationUpdateError::Code::invalidFeed);
    }
    // The text is not checked here: a version such as "beta" is read without error, and
    // isNewerVersion() later answers false for it.
    const QString version = requiredString(document, u"version");
    const std::optional<ChannelURL> page =
        ChannelURL::parse(requiredString(document, u"releasePage"));
    if (!page) {
        throw ApplicationUpdateError(ApplicationUpdateError::Code::invalidFeed);
    }
    // A page address that parses can still be refused by the policy, whose error is turned into
    // invalidFeed like the others.
    try {
        ChannelURLPolicy::validate(*page);
    } catch (const DescribedError&) {
        throw ApplicationUpdateError(ApplicationUpdateError::Code::invalidFeed);
    }
    QString notes;
    // Absent or null notes leave the text empty; a number or an object there makes the whole feed
    // invalid.
    if (const std::optional<JSONValue> member = document.member(u"notes");
        member && member->kind() != JSONValue::Kind::null) {
        notes = requiredString(document, u"notes");
    }
    return {version, *page, notes};
}

// Adds ".sig" to the path and not to the end of the text, so a query stays behind it:
// "/feed.json?x=1" becomes "/feed.json.sig?x=1". A fragment is not carried over.
std::optional<ChannelURL> updateSignatureURL(const ChannelURL& feedURL) {
    const URLComponents& parts = feedURL.components();
    QString text = *parts.scheme() + u"://"_s + parts.authority().value_or(QString()) +
                   parts.path() + u".sig"_s;
    if (parts.query()) {
        text += u'?' + *parts.query();
    }
    return ChannelURL::parse(text);
}

bool verifyUpdateSignature(const QByteArray& message, const QByteArray& signatureBase64,
                           const QString& publicKeyBase64) {
    const std::optional<QByteArray> key = strictBase64(publicKeyBase64.toLatin1());
    // Trimmed because the strict decoding would fail on a line break at the end of a served
    // signature file.
    const std::optional<QByteArray> signature = strictBase64(signatureBase64.trimmed());
    if (!key || key->size() != ed25519KeyBytes || !signature ||
        signature->size() != ed25519SignatureBytes) {
        return false;
    }
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key->constData()),
                                    static_cast<size_t>(key->size())),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    // No digest is named because Ed25519 takes the message itself, which is also why the check
    // below is a single call over all the bytes.
    if (!publicKey || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1) {
        return false;
    }
    // Only 1 means a match; 0 and negative results are both answered with false.
    return EVP_DigestVerify(context.get(),
                            reinterpret_cast<const unsigned char*>(signature->constData()),
                            static_cast<size_t>(signature->size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<size_t>(message.size())) == 1;
}

// "1.10.2" is newer than "1.9", since the first parts are equal and 10 > 9 as numbers. "1.2" and
// "1.2.0" are equal, so neither is newer.
bool isNewerVersion(QStringView candidate, QStringView current) {
    const auto numbers = [](QStringView text) -> std::optional<QList<qulonglong>> {
        QList<qulonglong> parts;
        for (const QStringView part : text.split(u'.')) {
            bool ok = false;
            const qulonglong value = part.toULongLong(&ok);
            // The digit test turns away a leading sign or space, which a number conversion may
            // accept. A part too large for qulonglong fails the conversion, and the version then
            // counts as unreadable.
            if (!ok || part.isEmpty() || !part.front().isDigit()) {
                return std::nullopt;
            }
            parts.append(value);
        }
        return parts;
    };
    const auto a = numbers(candidate);
    const auto b = numbers(current);
    if (!a || !b) {
        return false;
    }
    for (qsizetype i = 0; i < std::max(a->size(), b->size()); ++i) {
        const qulonglong x = i < a->size() ? a->at(i) : 0;
        const qulonglong y = i < b->size() ? b->at(i) : 0;
        if (x != y) {
            return x > y;
        }
    }
    return false;
}

QString ApplicationUpdateError::errorDescription() const {
    switch (code_) {
    case Code::invalidFeed:
        return u"The update information could not be read."_s;
    case Code::invalidSignature:
        return u"The update information is not signed by Orrisweave's publisher."_s;
    case Code::unavailable:
        return u"The update information could not be loaded."_s;
    }
    return {};
}

} // namespace orrisweave
