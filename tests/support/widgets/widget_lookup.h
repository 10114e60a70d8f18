#pragma once

#include <QApplication>
#include <QObject>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

namespace orrisweave::test_support {

// The one object of type T named `name` under `root` (objectName is the handle tests find
// widgets by). Fails the test and answers null when there is none or more than one.
template <typename T = QWidget> T* findByName(const QObject* root, const QString& name) {
    const QList<T*> found = root->findChildren<T*>(name);
    EXPECT_EQ(found.size(), 1) << "objects named " << name.toStdString();
    return found.size() == 1 ? found.first() : nullptr;
}

// The same among the application's top-level windows and everything inside them.
template <typename T = QWidget> T* findInApplication(const QString& name) {
    QList<T*> found;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (auto* match = qobject_cast<T*>(window); match && window->objectName() == name) {
            found.append(match);
        }
        found.append(window->findChildren<T*>(name));
    }
    EXPECT_EQ(found.size(), 1) << "objects named " << name.toStdString();
    return found.size() == 1 ? found.first() : nullptr;
}

} // namespace orrisweave::test_support
