#include "app/shell/about_dialog.h"
#include "app/shell/channel_management_controller.h"
#include "app/shell/reader_main_menu.h"
#include "tests/support/test_files.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace orrisweave {
namespace {

// The application's AppStream description: its homepage and its licence.
struct Metainfo {
    QString homepage;
    QString licence;
};

Metainfo readMetainfo() {
    const std::optional<QByteArray> bytes = test_support::readTestFile(
        test_support::sourceTreePath(u"app/desktop/org.orrisweave.Reader.metainfo.xml"_s));
    Metainfo found;
    if (!bytes) {
        return found;
    }
    QXmlStreamReader xml(*bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == u"url" && xml.attributes().value(u"type"_s) == u"homepage") {
            found.homepage = xml.readElementText();
        } else if (xml.name() == u"project_license") {
            found.licence = xml.readElementText();
        }
    }
    return found;
}

QAction* findAction(QMenuBar& menuBar, const QString& name) {
    QMenu* application = findTopLevelMenu(menuBar, ReaderMenuNames::applicationMenu);
    if (application == nullptr) {
        return nullptr;
    }
    const auto actions = application->actions();
    for (QAction* action : actions) {
        if (action->objectName() == name) {
            return action;
        }
    }
    return nullptr;
}

TEST(AboutDialog, TheApplicationMenuShowsNameVersionLicenceAndAddress) {
    const Metainfo metainfo = readMetainfo();
    ASSERT_FALSE(metainfo.homepage.isEmpty());
    QMainWindow window;
    ChannelManagementController controller(&window);
    buildReaderMainMenu(*window.menuBar(), controller, {});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QAction* about = findAction(*window.menuBar(), ReaderMenuNames::about);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(shownMenuText(about->text()), u"About Orrisweave"_s);
    EXPECT_TRUE(about->isEnabled());
    about->trigger();
    QApplication::processEvents();

    auto* dialog = window.findChild<QDialog*>(u"about-dialog"_s);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), u"About Orrisweave"_s);
    const auto text = [&](const QString& name) {
        const auto* label = dialog->findChild<QLabel*>(name);
        return label == nullptr ? QString() : label->text();
    };
    EXPECT_EQ(text(u"about-name"_s), u"Orrisweave"_s);
    EXPECT_EQ(text(u"about-version"_s),
              u"Version "_s + QStringLiteral(ORRISWEAVE_EXPECTED_VERSION));
    EXPECT_EQ(metainfo.licence, u"MIT"_s);
    EXPECT_TRUE(text(u"about-licence"_s).contains(metainfo.licence));
    const auto* address = dialog->findChild<QLabel*>(u"about-address"_s);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->accessibleName(), metainfo.homepage);
    EXPECT_TRUE(address->text().contains(u"href=\""_s + metainfo.homepage + u'"'));
    EXPECT_TRUE(address->openExternalLinks());

    // A second choice while it shows opens no second one.
    about->trigger();
    QApplication::processEvents();
    EXPECT_EQ(window.findChildren<QDialog*>(u"about-dialog"_s).size(), 1);
    dialog->reject();
}

} // namespace
} // namespace orrisweave
