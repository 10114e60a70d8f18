#include "app/reading-views/article_request_interceptor.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

TEST(ArticleRequestInterceptor, LetsThroughOnlyHTTPSAndTheReadersOwnPage) {
    using Info = QWebEngineUrlRequestInfo;
    const struct {
        const char* url;
        Info::ResourceType type;
        bool allowed;
    } cases[] = {
        {"https://example.org/picture.png", Info::ResourceTypeImage, true},
        {"HTTPS://EXAMPLE.ORG/style.css", Info::ResourceTypeStylesheet, true},
        {"https://example.org/font.woff2", Info::ResourceTypeFontResource, true},
        {"http://example.org/picture.png", Info::ResourceTypeImage, false},
        {"http://127.0.0.1:8080/", Info::ResourceTypeSubFrame, false},
        {"https://user:secret@example.org/picture.png", Info::ResourceTypeImage, false},
        {"file:///etc/passwd", Info::ResourceTypeImage, false},
        {"data:image/png;base64,AAAA", Info::ResourceTypeImage, false},
        {"ftp://example.org/file", Info::ResourceTypeObject, false},
        {"wss://example.org/socket", Info::ResourceTypeXhr, false},
        {"orrisweave-article:0d6a3b8e-5a4e-4c47-9f11-2b0c1c9f6a10", Info::ResourceTypeMainFrame,
         true},
        {"orrisweave-article:0d6a3b8e-5a4e-4c47-9f11-2b0c1c9f6a10", Info::ResourceTypeSubFrame,
         false},
        {"orrisweave-article:0d6a3b8e-5a4e-4c47-9f11-2b0c1c9f6a10", Info::ResourceTypeImage, false},
        {"orrisweave:channel?url=https://example.org/", Info::ResourceTypeMainFrame, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(ArticleRequestInterceptor::allowsRequest(QUrl(QString::fromLatin1(testCase.url)),
                                                           testCase.type),
                  testCase.allowed)
            << testCase.url;
    }
}

} // namespace
} // namespace orrisweave
