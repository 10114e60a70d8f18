#include "app/reading-views/article_page_assembly.h"

#include <array>
#include <charconv>
#include <cmath>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

constexpr char styleBlock[] =
    "<style>:root{color-scheme:light dark}body{font:17px/1.65 "
    "-apple-system,BlinkMacSystemFont,sans-serif;margin:0;padding:32px;color:CanvasText;"
    "background:Canvas}article{max-width:700px;margin:auto}h1{font-size:2em;line-height:1.15}"
    "h2,h3,h4{line-height:1.3}p,ul,ol,blockquote,figure{margin:1.2em 0}.post-summary{font-size:"
    "1.2em;opacity:.75}time,figcaption{font-size:.85em;opacity:.7}img{max-width:100%;height:auto}"
    "blockquote{border-left:3px solid GrayText;padding-left:1em}a{color:LinkText}pre,code{"
    "overflow-wrap:anywhere}hr{border:0;border-top:1px solid GrayText;margin:2em 0}</style>";

// Scripts, plugins, frames and forms are never wanted in an article; sub-resources come only
// over https (the request interceptor holds the same line for every request the page makes).
constexpr char contentPolicy[] =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src https:; "
    "style-src https: 'unsafe-inline'; script-src 'none'; object-src 'none'; frame-src 'none'; "
    "worker-src 'none'; form-action 'none'; base-uri 'none'\">";

bool isHTMLSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool startsWithIgnoringCase(QByteArrayView text, qsizetype at, QByteArrayView prefix) {
    return text.size() - at >= prefix.size() &&
           text.sliced(at, prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

// The first place where `needle` (which starts with "<") stands in `text`, in any letter case.
qsizetype indexOfIgnoringCase(QByteArrayView text, QByteArrayView needle) {
    for (qsizetype at = text.indexOf('<'); at >= 0; at = text.indexOf('<', at + 1)) {
        if (startsWithIgnoringCase(text, at, needle)) {
            return at;
        }
    }
    return -1;
}

// Just past the comment that opens at `start` ("<!--"), as an HTML parser ends it: "<!-->" and
// "<!--->" end at once, any other at the first "-->" or "--!>"; -1 when it runs to the end.
qsizetype commentEnd(QByteArrayView html, qsizetype start) {
    qsizetype at = start + 4;
    if (html.sliced(at).startsWith(">")) {
        return at + 1;
    }
    if (html.sliced(at).startsWith("->")) {
        return at + 2;
    }
    for (; at < html.size(); ++at) {
        const QByteArrayView rest = html.sliced(at);
        if (rest.startsWith("-->")) {
            return at + 3;
        }
        if (rest.startsWith("--!>")) {
            return at + 4;
        }
    }
    return -1;
}

// Where the prefix may go without changing how the page is parsed: after a byte order mark,
// white space and comments, and after the doctype when one follows them.
qsizetype prefixPosition(QByteArrayView html) {
    const qsizetype afterMark = html.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    qsizetype at = afterMark;
    while (at < html.size()) {
        if (isHTMLSpace(html[at])) {
            ++at;
        } else if (html.sliced(at).startsWith("<!--")) {
            const qsizetype end = commentEnd(html, at);
            if (end < 0) {
                return afterMark;
            }
            at = end;
        } else if (startsWithIgnoringCase(html, at, "<!doctype")) {
            const qsizetype end = html.indexOf('>', at);
            return end < 0 ? afterMark : end + 1;
        } else {
            break;
        }
    }
    // Without a doctype the page renders in quirks mode wherever the prefix goes; right after
    // the byte order mark it comes before everything the page has.
    return afterMark;
}

} // namespace

QByteArrayView articleStyleBlock() {
    return QByteArrayView(styleBlock, sizeof(styleBlock) - 1);
}

QByteArray insertingArticleStyle(QByteArray html) {
    const qsizetype end = indexOfIgnoringCase(html, "</head>");
    if (end >= 0) {
        html.insert(end, articleStyleBlock());
    }
    return html;
}

QByteArray escapedHTMLAttribute(const QString& text) {
    QByteArray escaped;
    const QByteArray utf8 = text.toUtf8();
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

QByteArray addingPagePrefix(const QByteArray& html, const std::optional<ChannelURL>& baseURL) {
    QByteArray prefix = "<meta charset=\"utf-8\">";
    if (baseURL) {
        prefix += "<base href=\"" + escapedHTMLAttribute(baseURL->absoluteString()) + "\">";
    }
    prefix += contentPolicy;
    QByteArray page = html;
    page.insert(prefixPosition(html), prefix);
    return page;
}

QString scrollScript(double offset) {
    if (!std::isfinite(offset)) {
        return {};
    }
    std::array<char, 32> digits{};
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), offset);
    if (error != std::errc()) {
        return {};
    }
    return u"window.scrollTo(0,"_s + QString::fromLatin1(digits.data(), end - digits.data()) +
           u")"_s;
}

} // namespace orrisweave
