#pragma once

#include <QDialog>
#include <QString>

namespace orrisweave {

// What "About Orrisweave" shows, as the build made it: the version is the project's and the
// address the homepage of the application's AppStream description.
struct ReaderAboutFacts {
    QString name;
    QString version;
    QString licence;
    QString address;

    static ReaderAboutFacts ofThisBuild();
};

// "About Orrisweave": the application's name, version, licence and address.
class ReaderAboutDialog final : public QDialog {
    Q_OBJECT

public:
    explicit ReaderAboutDialog(const ReaderAboutFacts& facts = ReaderAboutFacts::ofThisBuild(),
                               QWidget* parent = nullptr);
};

} // namespace orrisweave
