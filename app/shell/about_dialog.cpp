/*
 * Fills a dialog once, in its constructor, from a ReaderAboutFacts value: icon, name, version,
 * licence, address link and Close button from top to bottom. The facts come from ofThisBuild()
 * unless the caller passes others. The fixed rows go through line(), which shows text as written,
 * while the address has its own label because a link needs rich text. The layout then holds the
 * dialog at its size hint, so the user cannot resize it.
 */
#include "app/shell/about_dialog.h"

#include "app/shell/reader_text_size.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace orrisweave {

using namespace Qt::StringLiterals;

namespace {

QLabel* line(const QString& name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setAlignment(Qt::AlignHCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The address: one stop for Tab and Shift+Tab, which pass on to the dialog's next or previous
// stop. The label's own walk from link to link would keep Shift+Tab on its one link.
class AboutAddressLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
};

} // namespace

// The initialisers follow the field order name, version, licence, address. All four are QString,
// so two swapped values would still compile.
ReaderAboutFacts ReaderAboutFacts::ofThisBuild() {
    return {u"Orrisweave"_s, QStringLiteral(ORRISWEAVE_VERSION), u"MIT"_s,
            QStringLiteral(ORRISWEAVE_HOMEPAGE)};
}

ReaderAboutDialog::ReaderAboutDialog(const ReaderAboutFacts& facts, QWidget* parent)
    : QDialog(parent) {
    setObjectName(u"about-dialog"_s);
    setWindowTitle(u"About "_s + facts.name);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(32, 24, 32, 16);

    // The window's own icon is the fallback for the theme's. With neither, the pixmap is null and
    // the row is left out.
    const QPixmap picture =
        QIcon::fromTheme(u"org.orrisweave.Reader"_s, windowIcon()).pixmap(64, 64);
    if (!picture.isNull()) {
        auto* icon = new QLabel(this);
        icon->setObjectName(u"about-icon"_s);
        icon->setAlignment(Qt::AlignHCenter);
        icon->setPixmap(picture);
        layout->addWidget(icon);
    }

    QLabel* name = line(u"about-name"_s, facts.name, this);
    QFont heading = readerFont(20);
    heading.setWeight(QFont::DemiBold);
    name->setFont(heading);
    layout->addWidget(name);
    layout->addWidget(line(u"about-version"_s, u"Version "_s + facts.version, this));
    layout->addWidget(
        line(u"about-licence"_s, u"Released under the "_s + facts.licence + u" licence."_s, this));

    // The address is the application's own, never outside text, so it may be a link.
    auto* address = new AboutAddressLabel(this);
    address->setObjectName(u"about-address"_s);
    address->setAlignment(Qt::AlignHCenter);
    address->setTextFormat(Qt::RichText);
    // Encoded twice for two readers: percent-encoding for the URL, then HTML escaping for the
    // attribute. A "&" between query items becomes "&amp;", and a quote cannot end the href early.
    const QString href = QUrl(facts.address).toString(QUrl::FullyEncoded).toHtmlEscaped();
    address->setText(u"<a href=\""_s + href + u"\">"_s + facts.address.toHtmlEscaped() + u"</a>"_s);
    address->setOpenExternalLinks(true);
    address->setTextInteractionFlags(Qt::TextBrowserInteraction);
    address->setAccessibleName(facts.address);
    layout->addWidget(address);

    layout->addSpacing(8);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close carries the reject role, so its click arrives as rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace orrisweave
