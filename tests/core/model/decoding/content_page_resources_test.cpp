/*
 * Tests the way from a Content Page's href and media type, or from a Publication view and a post,
 * to an absolute address on the manifest's origin. The checks build on one another: a resource is
 * judged alone, then resolved against a manifest address, then checked for the views of a
 * snapshot, and lastly gathered with the post addresses into one set. The early steps report a
 * refusal as a ChannelContractError, while building and gathering addresses leaves out what does
 * not resolve. The snapshot tests share small builders, and their expected values rely on the ids
 * and the view order set there.
 */
#include "core/model/contract_error.h"
#include "core/model/decoding/content_page_resources.h"
#include "core/model/uuid_text.h"
#include "tests/support/channel_model_builders.h"
#include "tests/support/contract_error_expectations.h"
#include "tests/support/snapshot_fixtures.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <variant>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

using namespace model_test;

// One error covers a bad href and a bad media type, so a refused case does not show which rule
// refused it. The refused cases below therefore keep the other half of the pair valid. A new case
// needs the same, or it can pass without testing its own rule.
const QString unsafeResourceMessage = u"Content Page requires a safe HTML resource href"_s;

using test_support::failureOf;

// A leading slash is not enough: "//other.example/about.html" starts with one, yet by URI rules it
// names another host. Characters outside ASCII have to be percent-encoded, so "%20" in a query
// passes, while a literal accented letter and the malformed "%zz" do not. Port 99999 is refused
// because port numbers end at 65535.
TEST(ValidateContentPageResourceTest, AcceptsOnlyRootPathsAndHTTPSAddresses) {
    const struct {
        QString href;
        QString type;
        bool accepted;
    } cases[] = {
        {u"/pages/about.html"_s, u"text/html"_s, true},
        {u"/pages/about.html?lang=en&x=%20"_s, u"text/html"_s, true},
        {u"/"_s, u"text/html"_s, true},
        {u"https://example.com/about.html"_s, u"text/html"_s, true},
        {u"https://example.com:8443/about.html?q"_s, u"text/html"_s, true},
        // The media type is compared exactly.
        {u"/about.html"_s, u"text/html; charset=utf-8"_s, false},
        {u"/about.html"_s, u"TEXT/HTML"_s, false},
        {u"/about.html"_s, u"text/html "_s, false},
        {u"/about.html"_s, u""_s, false},
        // Relative forms other than a path from the root.
        {u""_s, u"text/html"_s, false},
        {u"pages/about.html"_s, u"text/html"_s, false},
        {u"./about.html"_s, u"text/html"_s, false},
        {u"?page=about"_s, u"text/html"_s, false},
        {u"//other.example/about.html"_s, u"text/html"_s, false},
        // Fragments, even empty ones.
        {u"/about.html#top"_s, u"text/html"_s, false},
        {u"/about.html#"_s, u"text/html"_s, false},
        // White space, line breaks and backslashes anywhere.
        {u"/about page.html"_s, u"text/html"_s, false},
        {u" /about.html"_s, u"text/html"_s, false},
        {u"/about.html\n"_s, u"text/html"_s, false},
        {u"/about\t.html"_s, u"text/html"_s, false},
        {u"/about\u00A0.html"_s, u"text/html"_s, false},
        {u"/about\u2028.html"_s, u"text/html"_s, false},
        {u"/pages\\about.html"_s, u"text/html"_s, false},
        // Absolute addresses: lower-case https with a host, no user information.
        {u"https://user@example.com/about.html"_s, u"text/html"_s, false},
        {u"https://:secret@example.com/about.html"_s, u"text/html"_s, false},
        {u"HTTPS://example.com/about.html"_s, u"text/html"_s, false},
        {u"Https://example.com/about.html"_s, u"text/html"_s, false},
        {u"http://example.com/about.html"_s, u"text/html"_s, false},
        {u"https:///about.html"_s, u"text/html"_s, false},
        {u"https:/about.html"_s, u"text/html"_s, false},
        {u"javascript:alert(1)"_s, u"text/html"_s, false},
        {u"data:text/html,hello"_s, u"text/html"_s, false},
        {u"file:///etc/passwd"_s, u"text/html"_s, false},
        // Not URI syntax at all.
        {u"/about%zz.html"_s, u"text/html"_s, false},
        {u"https://example.com:99999/about.html"_s, u"text/html"_s, false},
        {u"/caf\u00E9.html"_s, u"text/html"_s, false},
    };
    for (const auto& c : cases) {
        // Acceptance shows as an empty optional and refusal as the error itself, so both kinds of
        // case can run through the same loop.
        const std::optional<ChannelContractError> failure =
            failureOf([&] { validateContentPageResource(c.href, c.type); });
        if (c.accepted) {
            // GoogleTest evaluates the streamed message only when the check fails, so failure is
            // dereferenced only when it holds an error.
            EXPECT_FALSE(failure) << c.href.toStdString() << " " << failure->what();
        } else {
            // An empty optional is unequal to any error, so a resource that is wrongly accepted
            // fails here as well.
            EXPECT_EQ(failure, ChannelContractError::invalidManifest(unsafeResourceMessage))
                << c.href.toStdString() << " as " << c.type.toStdString();
        }
    }
}

// The resolved address, or the error expected instead.
using Resolution = std::variant<QString, ChannelContractError>;

TEST(ResolvedURLTest, ResolvesOnTheManifestsOwnOrigin) {
    // The directory and the query are there to show that neither leaks into the result: an href
    // that starts at the root replaces the whole path and query.
    const QString manifest = u"https://example.com/channels/one/manifest.json?v=2"_s;
    const struct {
        QString manifest;
        QString href;
        QString type;
        Resolution expected;
    } cases[] = {
        {manifest, u"/pages/about.html"_s, u"text/html"_s,
         u"https://example.com/pages/about.html"_s},
        {manifest, u"/about?lang=en"_s, u"text/html"_s, u"https://example.com/about?lang=en"_s},
        {manifest, u"/a/../b/./c.html"_s, u"text/html"_s, u"https://example.com/b/c.html"_s},
        {manifest, u"https://example.com/about.html"_s, u"text/html"_s,
         u"https://example.com/about.html"_s},
        {u"https://example.com:8443/manifest.json"_s, u"/about.html"_s, u"text/html"_s,
         u"https://example.com:8443/about.html"_s},
        {u"https://[::1]:8443/manifest.json"_s, u"/about.html"_s, u"text/html"_s,
         u"https://[::1]:8443/about.html"_s},
        // A relative href inherits the manifest's scheme as written, which the policy accepts.
        {u"HTTPS://example.com/manifest.json"_s, u"/about.html"_s, u"text/html"_s,
         u"HTTPS://example.com/about.html"_s},
        // Another origin: host, port (an explicit 443 is not an absent port), scheme or host as
        // written.
        {manifest, u"https://other.example/about.html"_s, u"text/html"_s,
         ChannelContractError::unsafeURL(u"https://other.example/about.html"_s)},
        {manifest, u"https://example.com:8443/about.html"_s, u"text/html"_s,
         ChannelContractError::unsafeURL(u"https://example.com:8443/about.html"_s)},
        {manifest, u"https://example.com:443/about.html"_s, u"text/html"_s,
         ChannelContractError::unsafeURL(u"https://example.com:443/about.html"_s)},
        {u"https://example.com:443/manifest.json"_s, u"https://example.com/about.html"_s,
         u"text/html"_s, ChannelContractError::unsafeURL(u"https://example.com/about.html"_s)},
        {u"HTTPS://example.com/manifest.json"_s, u"https://example.com/about.html"_s,
         u"text/html"_s, ChannelContractError::unsafeURL(u"https://example.com/about.html"_s)},
        {manifest, u"https://EXAMPLE.com/about.html"_s, u"text/html"_s,
         ChannelContractError::unsafeURL(u"https://EXAMPLE.com/about.html"_s)},
        // The manifest address must pass the URL policy.
        {u"http://example.com/manifest.json"_s, u"/about.html"_s, u"text/html"_s,
         ChannelContractError::unsafeURL(u"http://example.com/manifest.json"_s)},
        {u"https://example.com/manifest.json#top"_s, u"/about.html"_s, u"text/html"_s,
         ChannelContractError::unsafeURL(u"https://example.com/manifest.json#top"_s)},
        {u"https://reader@example.com/manifest.json"_s, u"/about.html"_s, u"text/html"_s,
         ChannelContractError::unsafeURL(u"https://reader@example.com/manifest.json"_s)},
        // The resource is judged before the manifest address.
        {u"http://example.com/manifest.json"_s, u"about.html"_s, u"text/html"_s,
         ChannelContractError::invalidManifest(unsafeResourceMessage)},
        {manifest, u"/about.html"_s, u"text/plain"_s,
         ChannelContractError::invalidManifest(unsafeResourceMessage)},
    };
    for (const auto& c : cases) {
        const ChannelArticleResource resource{c.href, c.type};
        // Building the address happens outside failureOf, so the http, fragment and
        // user-information manifests have to be refused by resolvedURL itself and not while the
        // ChannelURL is made.
        const ChannelURL manifestURL = url(c.manifest);
        // Stays empty when resolvedURL throws, because the assignment inside the lambda is then
        // not reached.
        std::optional<ChannelURL> resolved;
        const std::optional<ChannelContractError> failure =
            failureOf([&] { resolved = resolvedURL(resource, manifestURL); });
        const QString label = c.manifest + u" + "_s + c.href;
        // The alternative held by the variant selects the check: text means the call must succeed
        // with that address, an error means it must fail with exactly that error.
        if (const QString* expected = std::get_if<QString>(&c.expected)) {
            // A missing result ends the whole test here, since the next line dereferences it. The
            // message may read failure because an empty result goes with a caught error.
            ASSERT_TRUE(resolved) << label.toStdString() << ": " << failure->what();
            EXPECT_EQ(resolved->absoluteString(), *expected) << label.toStdString();
        } else {
            EXPECT_EQ(failure, std::get<ChannelContractError>(c.expected)) << label.toStdString();
        }
    }
}

// The resource is optional so that a case can pass std::nullopt and get a Content Page that lacks
// one.
ChannelView contentPageView(uint id, std::optional<ChannelArticleResource> content) {
    ChannelView view;
    view.id = uuid(id);
    view.name = u"About"_s;
    view.kind = ChannelViewKind::contentPage;
    view.content = std::move(content);
    return view;
}

const ChannelArticleResource aboutPage{u"/about.html"_s, u"text/html"_s};
// Passes the check of the resource alone, being lower-case https with a host and the exact media
// type. It fails only when resolved against a manifest on example.com, so it gives unsafeURL and
// not the invalidManifest error of a malformed resource.
const ChannelArticleResource foreignPage{u"https://other.example/about.html"_s, u"text/html"_s};

// Views are checked in order and the first failure ends the check. In the "first failure decides"
// case the foreign page at index 1 is reported, and the missing resource at index 2 is not
// reached.
TEST(ValidateContentPagesTest, EveryContentPageNeedsAResolvableResource) {
    const ChannelURL manifestURL = url(u"https://example.com/manifest.json"_s);
    // A Browse view carrying a resource that would be refused on a Content Page. It is expected to
    // pass, which shows that the kind of the view, not the presence of content, decides whether
    // the resource is checked.
    ChannelView browseWithForeignContent = browseView(3, 30);
    browseWithForeignContent.content = foreignPage;
    const struct {
        const char* name;
        std::vector<ChannelView> views;
        std::optional<ChannelContractError> expected;
    } cases[] = {
        {"no views", {}, std::nullopt},
        {"no content pages", {browseView(1, 30), browseWithForeignContent}, std::nullopt},
        {"two good pages",
         {contentPageView(1, aboutPage), contentPageView(2, aboutPage)},
         std::nullopt},
        {"second page without resource",
         {contentPageView(1, aboutPage), contentPageView(2, std::nullopt)},
         ChannelContractError::invalidManifest(u"Missing Content Page resource"_s)},
        {"first failure decides",
         {browseView(1, 30), contentPageView(2, foreignPage), contentPageView(3, std::nullopt)},
         ChannelContractError::unsafeURL(foreignPage.href)},
        {"unsafe resource",
         {contentPageView(1, ChannelArticleResource{u"/about.html"_s, u"text/HTML"_s})},
         ChannelContractError::invalidManifest(unsafeResourceMessage)},
    };
    for (const auto& c : cases) {
        ChannelSnapshot snapshot;
        snapshot.views = c.views;
        EXPECT_EQ(failureOf([&] {
                      ChannelArticleEndpoints::validateContentPages(snapshot, manifestURL);
                  }),
                  c.expected)
            << c.name;
    }
    // The page itself is good here, so the error must name the manifest address.
    ChannelSnapshot snapshot;
    snapshot.views = {contentPageView(1, aboutPage)};
    EXPECT_EQ(failureOf([&] {
                  ChannelArticleEndpoints::validateContentPages(
                      snapshot, url(u"http://example.com/manifest.json"_s));
              }),
              ChannelContractError::unsafeURL(u"http://example.com/manifest.json"_s));
}

// Differs from a Browse view only in its kind, so a test that swaps one for the other shows the
// effect of the kind alone.
ChannelView publicationView(uint id, uint startCollection) {
    ChannelView view = browseView(id, startCollection);
    view.kind = ChannelViewKind::publication;
    return view;
}

// Only scheme, host and port of the manifest survive: its path, its query and even a bare "?" are
// dropped, while upper-case letters and an explicit 443 stay as written. A view of another kind or
// a manifest address that breaks the URL policy gives no address and raises no error.
TEST(PostURLTest, BuildsTheArticleAddressOnTheManifestsOrigin) {
    ChannelSnapshot snapshot;
    // Only the channel id is filled in. The view and the post id are passed as arguments, and the
    // expected addresses come out although the snapshot lists neither of them.
    snapshot.channel.id = uuid(2);
    // The number fills the first eight hex digits, so this id starts with "00abcdef". Its letters
    // make the lower-casing visible at the front of the id too.
    const QUuid postID = uuid(0xABCDEF);
    // uuid(n) ends in "0A": lower-cased in addresses.
    const QString path = u"/channels/00000002-0000-4000-8000-00000000000a/publications/"
                         u"00000010-0000-4000-8000-00000000000a/posts/"
                         u"00abcdef-0000-4000-8000-00000000000a"_s;
    const struct {
        ChannelView view;
        QString manifest;
        std::optional<QString> expected;
    } cases[] = {
        {publicationView(0x10, 30), u"https://example.com/channels/one/manifest.json"_s,
         u"https://example.com"_s + path},
        {publicationView(0x10, 30), u"https://example.com:8443/manifest.json?v=2&x"_s,
         u"https://example.com:8443"_s + path},
        {publicationView(0x10, 30), u"https://example.com/manifest.json?"_s,
         u"https://example.com"_s + path},
        {publicationView(0x10, 30), u"HTTPS://Example.COM:443/m"_s,
         u"HTTPS://Example.COM:443"_s + path},
        {publicationView(0x10, 30), u"https://[::1]/m"_s, u"https://[::1]"_s + path},
        {browseView(0x10, 30), u"https://example.com/manifest.json"_s, std::nullopt},
        {contentPageView(0x10, aboutPage), u"https://example.com/manifest.json"_s, std::nullopt},
        {publicationView(0x10, 30), u"https://example.com/manifest.json#posts"_s, std::nullopt},
        {publicationView(0x10, 30), u"http://example.com/manifest.json"_s, std::nullopt},
        {publicationView(0x10, 30), u"https://me@example.com/manifest.json"_s, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<ChannelURL> address =
            ChannelArticleEndpoints::postURL(snapshot, c.view, postID, url(c.manifest));
        // Compares the text of the address, so that the case of scheme and host is checked as
        // well.
        EXPECT_EQ(address ? std::optional(address->absoluteString()) : std::nullopt, c.expected)
            << c.manifest.toStdString();
    }
}

// The records and the snapshot's object type both come from this one call, which keeps the type
// that the posts refer to the same as the one the snapshot defines.
ChannelObjectType postType() {
    return reading_test::postSchema(uuid(0x70), 1);
}

ChannelRecord post(uint id) {
    return reading_test::record(uuid(id), postType(),
                                {{u"title"_s, JSONValue::string(u"Issue"_s)},
                                 {u"date"_s, JSONValue::string(u"2024-05-01"_s)},
                                 {u"body"_s, JSONValue::string(u"<p>Hello</p>"_s)},
                                 {u"published"_s, JSONValue::boolean(true)}});
}

// Two Publication views of three posts each (collections 0x30 and 0x31), a Content Page and a
// Browse view that add nothing more.
ChannelSnapshot articleSnapshot() {
    ChannelSnapshot snapshot;
    snapshot.schemaVersion = 8;
    snapshot.channel.id = uuid(2);
    snapshot.objectTypes = {postType()};
    // Record ids run from 0x100 to 0x105, and the address tests count on that range.
    for (uint n = 0; n < 6; ++n) {
        snapshot.records.push_back(post(0x100 + n));
    }
    // Gives three placements in a row. With first = 3 they have the ids 0x203 to 0x205 and point
    // to records 0x103 to 0x105, so the two collections share neither placement ids nor posts.
    const auto placements = [](uint first) {
        std::vector<ChannelPlacement> result;
        for (uint n = first; n < first + 3; ++n) {
            result.push_back(ChannelPlacement::record(uuid(0x200 + n), uuid(0x100 + n)));
        }
        return result;
    };
    snapshot.collections = {collection(0x30, placements(0)), collection(0x31, placements(3))};
    // Tests change these views by index: 0 and 1 are the Publications, 2 is the Content Page. The
    // Browse view starts at the same collection as the first Publication, so it would show up as
    // extra addresses if its posts were counted.
    snapshot.views = {publicationView(0x10, 0x30), publicationView(0x11, 0x31),
                      contentPageView(0x12, aboutPage), browseView(0x13, 0x30)};
    return snapshot;
}

// A QSet has no defined order, so the texts are sorted before they are compared with a list sorted
// the same way.
QStringList sortedTexts(const QSet<ChannelURL>& addresses) {
    QStringList texts;
    for (const ChannelURL& address : addresses) {
        texts.append(address.absoluteString());
    }
    texts.sort();
    return texts;
}

TEST(ArticleURLsTest, CollectsPostAndContentPageAddresses) {
    const ChannelURL manifestURL = url(u"https://example.com/manifest.json"_s);
    const ChannelSnapshot snapshot = articleSnapshot();
    QStringList expected;
    for (uint n = 0; n < 6; ++n) {
        // Posts 0 to 2 are placed in the first Publication's collection and 3 to 5 in the
        // second's, so the view id in the address changes at n = 3.
        const ChannelView& view = snapshot.views[n < 3 ? 0 : 1];
        expected.append(u"https://example.com/channels/"_s +
                        lowerCaseUUIDText(snapshot.channel.id) + u"/publications/"_s +
                        lowerCaseUUIDText(view.id) + u"/posts/"_s +
                        lowerCaseUUIDText(uuid(0x100 + n)));
    }
    expected.append(u"https://example.com/about.html"_s);
    expected.sort();
    EXPECT_EQ(sortedTexts(ChannelArticleEndpoints::articleURLs(snapshot, manifestURL)), expected);
}

// The untouched snapshot gives 7 addresses: six posts and one page. Each case changes one thing,
// and the count shows how far the loss spreads: a missing start collection costs that view's three
// posts and leaves 4, while a broken post schema costs all six and leaves only the page. The
// foreign page, which validateContentPages refuses with an error, is merely left out here.
TEST(ArticleURLsTest, SkipsWhatDoesNotResolve) {
    const ChannelURL manifestURL = url(u"https://example.com/manifest.json"_s);
    const QString about = u"https://example.com/about.html"_s;
    const struct {
        const char* name;
        std::function<void(ChannelSnapshot&)> change;
        qsizetype count;
        bool hasAbout;
    } cases[] = {
        {"unchanged", [](ChannelSnapshot&) {}, 7, true},
        // A post placed in both Publication views has one address per view.
        {"post in two views",
         [](ChannelSnapshot& s) {
             // Post 0x100 takes the place of 0x103. The second view then lists 0x100, 0x104 and
             // 0x105, so there are still six post addresses, because the view id is part of each.
             s.collections[1].placements[0] = ChannelPlacement::record(uuid(0x299), uuid(0x100));
         },
         7, true},
        {"same page twice",
         [](ChannelSnapshot& s) { s.views.push_back(contentPageView(0x14, aboutPage)); }, 7, true},
        {"foreign page", [](ChannelSnapshot& s) { s.views[2].content = foreignPage; }, 6, false},
        {"page without resource", [](ChannelSnapshot& s) { s.views[2].content.reset(); }, 6, false},
        {"publication whose posts fail",
         [](ChannelSnapshot& s) { s.views[1].startCollectionID = uuid(0x99); }, 4, true},
        {"post schema broken",
         [](ChannelSnapshot& s) { s.objectTypes[0].display.subtitleField.reset(); }, 1, true},
        {"no views", [](ChannelSnapshot& s) { s.views.clear(); }, 0, false},
    };
    for (const auto& c : cases) {
        // Built anew for each case, as the change edits it in place.
        ChannelSnapshot snapshot = articleSnapshot();
        c.change(snapshot);
        const QSet<ChannelURL> addresses =
            ChannelArticleEndpoints::articleURLs(snapshot, manifestURL);
        EXPECT_EQ(addresses.size(), c.count) << c.name;
        EXPECT_EQ(addresses.contains(url(about)), c.hasAbout) << c.name;
    }
    // Nothing can be resolved against such a manifest address, so the result is an empty set and
    // not an error, even though the snapshot itself is good.
    for (const QString& manifest :
         {u"https://example.com/manifest.json#x"_s, u"http://example.com/manifest.json"_s}) {
        EXPECT_TRUE(
            ChannelArticleEndpoints::articleURLs(articleSnapshot(), url(manifest)).isEmpty())
            << manifest.toStdString();
    }
}

} // namespace
} // namespace orrisweave
