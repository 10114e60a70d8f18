/*
 * Judges a download address in stages: first the raw text, then the parsed scheme, port and other
 * components, and last the host and the query names. The first failed stage throws, so later ones
 * can rely on what earlier ones established. A host is tried as IPv4, then as IPv6, then as a
 * name, and the first form that parses decides alone. No name is looked up; only its spelling
 * counts.
 */
#include "core/model/download_address_policy.h"

#include "core/model/canonical_text.h"
#include "core/model/contract_error.h"
#include "core/model/text_rules.h"

#include <QChar>
#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstdint>
#include <optional>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

constexpr qsizetype maximumAddressLength = 2048;
constexpr int onlyAllowedPort = 443;

using IPv4Bytes = std::array<std::uint8_t, 4>;
using IPv6Bytes = std::array<std::uint8_t, 16>;

// The length limit counts UTF-16 units. Comparing with the trimmed text refuses outer blanks
// instead of removing them, so the address is never altered on the way through.
bool isWrittenPlainly(const QString& text) {
    return !text.isEmpty() && text.size() <= maximumAddressLength &&
           trimmedWhitespaceAndNewlines(text) == text && !text.contains(u'\\') &&
           !containsControlOrFormatScalar(text);
}

// Optional parts are tested for presence, not content. The host has to be present here because
// validateDownloadURL later dereferences hostLowercased() without a test of its own.
bool hasAcceptableComponents(const ChannelURL& url) {
    return url.scheme() && url.scheme()->toLower() == u"https"_s && !url.user() &&
           !url.password() && !url.fragment() // "#" alone is a fragment too
           && (!url.port() || *url.port() == onlyAllowedPort) && url.host().has_value();
}

// Lower case without the brackets of an IP literal and without a final full stop; only the
// checks see this form.
QString normalisedHost(const QString& lowercasedHost) {
    // Whole runs of these characters go from both ends, so "[::1]" becomes "::1" and
    // "printer.local." becomes "printer.local", which the suffix test can then match. A host made
    // of nothing else becomes empty and is refused for having no dot.
    const auto isStripped = [](QChar c) { return c == u'.' || c == u'[' || c == u']'; };
    qsizetype begin = 0;
    qsizetype end = lowercasedHost.size();
    while (begin < end && isStripped(lowercasedHost[begin])) {
        ++begin;
    }
    while (end > begin && isStripped(lowercasedHost[end - 1])) {
        --end;
    }
    return lowercasedHost.mid(begin, end - begin);
}

template <typename Bytes>
std::optional<Bytes> presentationToNetwork(int family, const QString& host) {
    // The array must fit the family, 4 bytes for AF_INET and 16 for AF_INET6, since inet_pton
    // writes that many without knowing the size of the buffer.
    Bytes bytes{};
    const QByteArray text = host.toUtf8();
    if (inet_pton(family, text.constData(), bytes.data()) != 1) {
        return std::nullopt;
    }
    return bytes;
}

bool isPublicIPv4(const IPv4Bytes& address) {
    const int a = address[0];
    const int b = address[1];
    const int c = address[2];
    switch (a) {
    case 0:
    case 10:
    case 127:
        return false;
    case 100:
        return b < 64 || b > 127;
    case 169:
        return b != 254;
    case 172:
        return b < 16 || b > 31;
    case 192:
        // Wider than the reserved /24s: all of 192.0.0.0/16 and 192.2.0.0/16 is refused.
        return b != 0 && b != 2 && !(b == 88 && c == 99) && b != 168;
    case 198:
        return b != 18 && b != 19 && !(b == 51 && c == 100);
    case 203:
        return !(b == 0 && c == 113);
    default:
        return a < 224; // multicast and reserved
    }
}

bool isPublicIPv6(const IPv6Bytes& address) {
    if (address[0] != 0) {
        // This is 2000::/3, so link-local fe80::1 and unique local fc00::1 already fail here.
        const bool globalUnicast = address[0] >= 0x20 && address[0] <= 0x3F;
        const bool ietfProtocolBlock =
            address[0] == 0x20 && address[1] == 0x01 && (address[2] == 0x00 || address[2] == 0x01);
        const bool documentation =
            address[0] == 0x20 && address[1] == 0x01 && address[2] == 0x0D && address[3] == 0xB8;
        // A 6to4 address carries an IPv4 address in its next four bytes: 2002:7f00:1:: would stand
        // for 127.0.0.1.
        const bool sixToFour = address[0] == 0x20 && address[1] == 0x02;
        return globalUnicast && !ietfProtocolBlock && !documentation && !sixToFour;
    }
    // Only ::ffff:a.b.c.d, judged by its IPv4 address; ::, ::1 and the other forms are refused.
    const bool mapped = std::all_of(address.begin(), address.begin() + 10,
                                    [](std::uint8_t byte) { return byte == 0; }) &&
                        address[10] == 0xFF && address[11] == 0xFF;
    return mapped && isPublicIPv4({address[12], address[13], address[14], address[15]});
}

// Accepts numbers of any script, not just ASCII digits, so a host written wholly in other digits
// also counts as dotted numbers.
bool isNumberScalar(uint scalar) {
    return QChar::isNumber(static_cast<char32_t>(scalar));
}

bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// One part of an IPv4 address as inet_aton and QUrl also read it: decimal, octal with a leading
// zero, or hexadecimal after "0x".
bool isNumericAddressPart(QStringView label) {
    if (label.startsWith(u"0x", Qt::CaseInsensitive)) {
        return std::all_of(label.begin() + 2, label.end(), isHexDigit);
    }
    return !label.isEmpty() &&
           std::all_of(label.begin(), label.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// "0x7f.1", "0177.0.0.1" or "127.0x0.0.1" reach 127.0.0.1 through the resolver although they are
// not the standard dotted form that the IPv4 table judges; such hosts are never host names.
bool isIPv4InOtherNotation(const QStringList& labels) {
    // Both limits matter: inet_aton reads one to four parts, and a single label that is not
    // numeric makes the host an ordinary name.
    return !labels.isEmpty() && labels.size() <= 4 &&
           std::all_of(labels.begin(), labels.end(), isNumericAddressPart);
}

bool isLabel(const QString& label) {
    if (label.startsWith(u'-') || label.endsWith(u'-')) {
        return false;
    }
    // Code points rather than UTF-16 units, so that a letter outside the basic plane is classified
    // whole and not as two surrogates.
    const QList<uint> scalars = label.toUcs4();
    return std::all_of(scalars.begin(), scalars.end(), [](uint scalar) {
        return scalar == u'-' || QChar::isLetter(static_cast<char32_t>(scalar)) ||
               isNumberScalar(scalar);
    });
}

bool isPublicHostName(const QString& host) {
    if (!host.contains(u'.')) {
        return false; // a bare machine name
    }
    // The leading dot ties each suffix to a whole label: "printer.local" is refused,
    // "notlocal.com" is not.
    for (const QString& suffix : {u".localhost"_s, u".local"_s, u".internal"_s}) {
        if (host.endsWith(suffix)) {
            return false;
        }
    }
    const QList<uint> scalars = host.toUcs4();
    if (std::all_of(scalars.begin(), scalars.end(),
                    [](uint scalar) { return scalar == u'.' || isNumberScalar(scalar); })) {
        return false; // dotted numbers that are not a standard IPv4 text
    }
    const QStringList labels = host.split(u'.', Qt::SkipEmptyParts);
    return std::all_of(labels.begin(), labels.end(), isLabel) && !isIPv4InOtherNotation(labels);
}

bool isPublicHost(const QString& host) {
    // Once the text parses as an address, the table's answer is final; a refused address must not
    // get a second chance as a host name.
    if (const std::optional<IPv4Bytes> ipv4 = presentationToNetwork<IPv4Bytes>(AF_INET, host)) {
        return isPublicIPv4(*ipv4);
    }
    if (const std::optional<IPv6Bytes> ipv6 = presentationToNetwork<IPv6Bytes>(AF_INET6, host)) {
        return isPublicIPv6(*ipv6);
    }
    return isPublicHostName(host);
}

bool isSigningQueryName(const QString& name) {
    static const std::array<QString, 9> refusedNames = {
        u"sig"_s,    u"signature"_s, u"token"_s,    u"access_token"_s, u"api_key"_s,
        u"apikey"_s, u"key"_s,       u"password"_s, u"credential"_s,
    };
    // Apart from the two prefixes, whole names are compared, so "Token" and "X-Amz-Date" are
    // refused while "keyword" passes. Values play no part.
    const QString lowered = name.toLower();
    return lowered.startsWith(u"x-amz-"_s) || lowered.startsWith(u"x-goog-"_s) ||
           std::find(refusedNames.begin(), refusedNames.end(), lowered) != refusedNames.end();
}

bool hasSigningQueryItem(const ChannelURL& url) {
    const std::vector<URLQueryItem> items = url.queryItems();
    return std::any_of(items.begin(), items.end(),
                       [](const URLQueryItem& item) { return isSigningQueryName(item.name); });
}

} // namespace

ChannelURL validateDownloadURL(const QString& text) {
    const auto refuse = [&text] { return ChannelContractError::unsafeURL(text); };
    if (!isWrittenPlainly(text)) {
        throw refuse();
    }
    std::optional<ChannelURL> url = ChannelURL::parse(text);
    if (!url || !hasAcceptableComponents(*url)) {
        throw refuse();
    }
    if (!isPublicHost(normalisedHost(*url->hostLowercased())) || hasSigningQueryItem(*url)) {
        throw refuse();
    }
    // The move is needed because url is an optional: returning *url alone would copy the address.
    return std::move(*url);
}

} // namespace orrisweave
