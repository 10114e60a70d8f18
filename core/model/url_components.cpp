/*
 * Splits an address into raw components and checks each against the characters RFC 3986 allows
 * there. The parse cuts from left to right and leaves user, password, host and port to
 * splitAuthority; one part that breaks the grammar makes the whole result absent. Components stay
 * percent-encoded, and decoding happens only when the path or the query items are asked for in
 * decoded form. Resolving a reference combines the parts of two parsed addresses and returns text.
 */
#include "core/model/url_components.h"

#include <QHostAddress>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace orrisweave {

namespace {

bool isAlpha(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool isHexDigit(char16_t c) {
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool isUnreserved(char16_t c) {
    return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}
// One of a few characters; a plain loop, since a string search per character of a long address
// costs more than the whole parse otherwise does.
bool isOneOf(char16_t c, QStringView characters) {
    for (const QChar candidate : characters) {
        if (candidate.unicode() == c) {
            return true;
        }
    }
    return false;
}
bool isSubDelim(char16_t c) {
    return isOneOf(c, u"!$&'()*+,;=");
}

// True when every character is unreserved, a sub-delimiter, one of `extra`, or part of a
// well-formed percent escape.
bool consistsOf(QStringView text, QStringView extra) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'%') {
            // Both digits must be present: for "%4" the size is 2 and i + 2 is 2, so the escape is
            // refused before text[i + 2] is read.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1].unicode()) ||
                !isHexDigit(text[i + 2].unicode())) {
                return false;
            }
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && !isOneOf(c, extra)) {
            return false;
        }
    }
    return true;
}

bool isPath(QStringView text) {
    return consistsOf(text, u":@/");
}
// "?" may appear again inside a query or fragment, but "#" may not, so "a#b#c" is refused.
bool isQueryOrFragment(QStringView text) {
    return consistsOf(text, u":@/?");
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool isIPvFuture(QStringView text) {
    if (text.size() < 4 || (text[0] != u'v' && text[0] != u'V')) {
        return false;
    }
    const qsizetype dot = text.indexOf(u'.');
    // The dot must leave a digit before it and a character after it: in "v1.x" it stands at 2 and
    // the size is 4.
    if (dot < 2 || dot + 1 >= text.size()) {
        return false;
    }
    for (const QChar c : text.mid(1, dot - 1)) {
        if (!isHexDigit(c.unicode())) {
            return false;
        }
    }
    for (const QChar c : text.mid(dot + 1)) {
        if (!isUnreserved(c.unicode()) && !isSubDelim(c.unicode()) && c != u':') {
            return false;
        }
    }
    return true;
}

bool isIPv6(QStringView text) {
    for (const QChar c : text) {
        if (!isHexDigit(c.unicode()) && c != u':' && c != u'.') {
            return false; // also keeps out zone identifiers, which the generic syntax lacks
        }
    }
    QHostAddress address;
    return address.setAddress(text.toString()) &&
           address.protocol() == QAbstractSocket::IPv6Protocol;
}

// The text is an IP literal with its brackets.
bool isIPLiteral(QStringView text) {
    // The caller has found both brackets, so the size is at least 2.
    const QStringView inner = text.mid(1, text.size() - 2);
    return isIPv6(inner) || isIPvFuture(inner);
}

// Empty digits give no port; more than five digits or a value above 65535 are refused.
bool parsePort(QStringView digits, std::optional<int>& port) {
    if (digits.isEmpty()) {
        return true;
    }
    int value = 0;
    for (const QChar c : digits) {
        if (!isDigit(c.unicode())) {
            return false;
        }
        value = value * 10 + (c.unicode() - u'0');
        // Testing after each digit keeps the value at 65535 or less before the next
        // multiplication, so it peaks at 655359 and cannot overflow an int.
        if (value > 65535) {
            return false;
        }
    }
    port = value;
    return true;
}

qsizetype schemeLength(QStringView text) {
    if (text.isEmpty() || !isAlpha(text[0].unicode())) {
        return 0;
    }
    qsizetype i = 1;
    while (i < text.size() && (isAlpha(text[i].unicode()) || isDigit(text[i].unicode()) ||
                               text[i] == u'+' || text[i] == u'-' || text[i] == u'.')) {
        ++i;
    }
    return i < text.size() && text[i] == u':' ? i : 0;
}

// Returns the size of the text when nothing is found, so callers can cut up to the result without
// a special case.
qsizetype indexOfAny(QStringView text, QStringView characters, qsizetype from) {
    for (qsizetype i = from; i < text.size(); ++i) {
        if (isOneOf(text[i].unicode(), characters)) {
            return i;
        }
    }
    return text.size();
}

QStringView firstSegment(QStringView path) {
    const qsizetype slash = path.indexOf(u'/');
    return slash < 0 ? path : path.left(slash);
}

// RFC 3986 section 5.2.4.
QString removeDotSegments(QStringView path) {
    // Each turn shortens the input, moving one segment with its leading slash to the output or
    // dropping a dot segment. For "/a/b/../c" the output grows to "/a/b", "/../" cuts it back to
    // "/a" and leaves "/c", and the result is "/a/c".
    QStringView input = path;
    QString output;
    while (!input.isEmpty()) {
        if (input.startsWith(u"../")) {
            input = input.mid(3);
        } else if (input.startsWith(u"./")) {
            input = input.mid(2);
        } else if (input.startsWith(u"/./")) {
            input = input.mid(2);
        } else if (input == u"/.") {
            input = u"/";
        } else if (input.startsWith(u"/../")) {
            // Dropping three characters keeps the slash that begins the next segment. When the
            // output is empty, lastIndexOf gives -1 and qMax turns it into 0, so a ".." above the
            // root has no effect.
            input = input.mid(3);
            output.truncate(qMax(qsizetype(0), output.lastIndexOf(u'/')));
        } else if (input == u"/..") {
            input = u"/";
            output.truncate(qMax(qsizetype(0), output.lastIndexOf(u'/')));
        } else if (input == u"." || input == u"..") {
            input = {};
        } else {
            // The search starts at 1 to pass over the segment's own leading slash; this also means
            // at least one character is consumed.
            const qsizetype next = input.indexOf(u'/', 1);
            const qsizetype end = next < 0 ? input.size() : next;
            output += input.left(end);
            input = input.mid(end);
        }
    }
    return output;
}

// RFC 3986 section 5.3.
QString recompose(const std::optional<QString>& scheme, const std::optional<QString>& authority,
                  const QString& path, const std::optional<QString>& query,
                  const std::optional<QString>& fragment) {
    QString text;
    if (scheme) {
        text += *scheme + QChar(u':');
    }
    if (authority) {
        text += u"//"_s + *authority;
    }
    text += path;
    if (query) {
        text += QChar(u'?') + *query;
    }
    if (fragment) {
        text += QChar(u'#') + *fragment;
    }
    return text;
}

} // namespace

std::optional<URLComponents> URLComponents::parse(QStringView text) {
    URLComponents parts;
    qsizetype position = schemeLength(text);
    if (position > 0) {
        parts.scheme_ = text.left(position).toString();
        ++position;
    }
    if (text.mid(position).startsWith(u"//")) {
        const qsizetype end = indexOfAny(text, u"/?#", position + 2);
        if (!parts.splitAuthority(text.mid(position + 2, end - position - 2))) {
            return std::nullopt;
        }
        position = end;
    }
    const qsizetype pathEnd = indexOfAny(text, u"?#", position);
    parts.path_ = text.mid(position, pathEnd - position).toString();
    position = pathEnd;
    if (position < text.size() && text[position] == u'?') {
        const qsizetype queryEnd = indexOfAny(text, u"#", position + 1);
        parts.query_ = text.mid(position + 1, queryEnd - position - 1).toString();
        position = queryEnd;
    }
    // The path and query cuts stop only at their delimiters or the end, so any text left here
    // begins with "#".
    if (position < text.size()) {
        parts.fragment_ = text.mid(position + 1).toString();
    }
    if (!isPath(parts.path_) || (parts.query_ && !isQueryOrFragment(*parts.query_)) ||
        (parts.fragment_ && !isQueryOrFragment(*parts.fragment_))) {
        return std::nullopt;
    }
    // Without scheme and authority a colon in the first segment would read as a scheme.
    if (!parts.scheme_ && !parts.authority_ && firstSegment(parts.path_).contains(u':')) {
        return std::nullopt;
    }
    return parts;
}

bool URLComponents::splitAuthority(QStringView text) {
    authority_ = text.toString();
    QStringView hostAndPort = text;
    // The first "@" ends the user information. A second one would fall into the host or port,
    // where it is refused.
    const qsizetype at = text.indexOf(u'@');
    if (at >= 0) {
        const QStringView userInfo = text.left(at);
        // Only the first colon separates: "a:b:c" gives user "a" and password "b:c".
        const qsizetype colon = userInfo.indexOf(u':');
        user_ = userInfo.left(colon < 0 ? userInfo.size() : colon).toString();
        if (colon >= 0) {
            password_ = userInfo.mid(colon + 1).toString();
        }
        hostAndPort = text.mid(at + 1);
        if (!consistsOf(*user_, {}) || (password_ && !consistsOf(*password_, u":"))) {
            return false;
        }
    }
    qsizetype hostEnd = hostAndPort.size();
    // Brackets are handled before looking for a colon, because the colons inside an IPv6 literal
    // would be taken for the start of a port.
    if (hostAndPort.startsWith(u'[')) {
        const qsizetype close = hostAndPort.indexOf(u']');
        if (close < 0 || !isIPLiteral(hostAndPort.left(close + 1))) {
            return false;
        }
        hostEnd = close + 1;
        // Only a port may follow the closing bracket, so "[::1]80" is refused.
        if (hostEnd < hostAndPort.size() && hostAndPort[hostEnd] != u':') {
            return false;
        }
    } else {
        const qsizetype colon = hostAndPort.indexOf(u':');
        hostEnd = colon < 0 ? hostAndPort.size() : colon;
        if (!consistsOf(hostAndPort.left(hostEnd), {})) {
            return false;
        }
    }
    host_ = hostAndPort.left(hostEnd).toString();
    // For "h:80" hostEnd is 1 and the digits start at 2. Without a colon hostEnd is already the
    // size, and qMin keeps the start in range so that parsePort gets empty text.
    return parsePort(hostAndPort.mid(qMin(hostEnd + 1, hostAndPort.size())), port_);
}

std::optional<QString> URLComponents::hostLowercased() const {
    if (!host_) {
        return std::nullopt;
    }
    return host_->toLower();
}

std::optional<QString> URLComponents::decodedPath() const {
    // "%2F" becomes "/", so the decoded text can no longer be split reliably into the original
    // segments.
    return percentDecoded(path_);
}

std::vector<URLQueryItem> URLComponents::queryItems() const {
    std::vector<URLQueryItem> items;
    if (!query_ || query_->isEmpty()) {
        return items;
    }
    // A piece that does not decode keeps its raw text rather than vanishing.
    const auto decoded = [](QStringView raw) {
        return percentDecoded(raw).value_or(raw.toString());
    };
    // Splitting comes before decoding, so an escaped "%26" stays inside its name or value. Empty
    // pieces are kept: "a&&b" gives three items.
    for (const QStringView piece : QStringView(*query_).split(u'&')) {
        const qsizetype equals = piece.indexOf(u'=');
        URLQueryItem item{decoded(piece.left(equals < 0 ? piece.size() : equals)), std::nullopt};
        if (equals >= 0) {
            item.value = decoded(piece.mid(equals + 1));
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::optional<QString> URLComponents::resolvedReferenceText(const URLComponents& reference) const {
    if (!scheme_) {
        return std::nullopt;
    }
    if (reference.scheme_) {
        return recompose(reference.scheme_, reference.authority_,
                         removeDotSegments(reference.path_), reference.query_, reference.fragment_);
    }
    if (reference.authority_) {
        return recompose(scheme_, reference.authority_, removeDotSegments(reference.path_),
                         reference.query_, reference.fragment_);
    }
    // An empty reference path keeps the base path as it stands, dot segments included, and takes
    // over the base query only when the reference has none. The base fragment is not inherited.
    if (reference.path_.isEmpty()) {
        return recompose(scheme_, authority_, path_, reference.query_ ? reference.query_ : query_,
                         reference.fragment_);
    }
    QString merged;
    if (reference.path_.startsWith(u'/')) {
        merged = reference.path_;
    } else if (authority_ && path_.isEmpty()) {
        merged = QChar(u'/') + reference.path_;
    } else {
        // Keeps the base path through its last slash: "/a/b" with "c" gives "/a/c". Without a
        // slash, -1 + 1 is 0 and nothing of the base path is kept.
        merged = path_.left(path_.lastIndexOf(u'/') + 1) + reference.path_;
    }
    return recompose(scheme_, authority_, removeDotSegments(merged), reference.query_,
                     reference.fragment_);
}

std::optional<QString> percentDecoded(QStringView text) {
    if (!text.contains(u'%')) {
        return text.toString();
    }
    // Escapes are gathered as bytes and decoded together, because one character may span several:
    // "%C3%A9" is two bytes but a single letter.
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype percent = text.indexOf(u'%'); percent >= 0;
         percent = text.indexOf(u'%', start)) {
        bytes += text.mid(start, percent - start).toUtf8();
        if (percent + 2 >= text.size() || !isHexDigit(text[percent + 1].unicode()) ||
            !isHexDigit(text[percent + 2].unicode())) {
            return std::nullopt;
        }
        bytes += char(text.mid(percent + 1, 2).toUInt(nullptr, 16));
        start = percent + 3;
    }
    bytes += text.mid(start).toUtf8();
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode returns a lazy object that does its work when converted to QString, so hasError is
    // meaningful only after this assignment.
    QString result = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return result;
}

} // namespace orrisweave
