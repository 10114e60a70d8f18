#pragma once

#include <QAccessible>
#include <QColor>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// The toolkit's own accessible interfaces are classes whose type information its libraries
// hide; calling them trips the undefined-behaviour checker's type check, which cannot see
// what they are. The functions below that call them skip that one check.
#if defined(__GNUC__)
#define ORRISWEAVE_CALLS_HIDDEN_CLASSES __attribute__((no_sanitize("vptr")))
#else
#define ORRISWEAVE_CALLS_HIDDEN_CLASSES
#endif

namespace orrisweave::test_support {

// WCAG 2's relative luminance and contrast ratio, written here from the definition so that a
// test does not trust the code it checks.
inline double wcagLuminance(const QColor& colour) {
    const auto linear = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

inline double wcagContrast(const QColor& a, const QColor& b) {
    const double first = wcagLuminance(a);
    const double second = wcagLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// Whether `text` holds markup: a tag or a character entity.
inline bool holdsMarkup(const QString& text) {
    static const QRegularExpression markup(
        QStringLiteral(R"(<\s*/?\s*[A-Za-z!][^>]*>|&(#[0-9]+|#x[0-9A-Fa-f]+|[A-Za-z]+);)"));
    return markup.match(text).hasMatch();
}

// The accessibility tree under `root` as a screen reader walks it: each interface and,
// recursively, its children (item views' cells included). Each node once.
ORRISWEAVE_CALLS_HIDDEN_CLASSES inline std::vector<QAccessibleInterface*>
accessibleTree(QWidget& root) {
    std::vector<QAccessibleInterface*> nodes;
    QSet<QAccessibleInterface*> seen;
    std::vector<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(&root)};
    while (!pending.empty() && nodes.size() < 200000) {
        QAccessibleInterface* node = pending.back();
        pending.pop_back();
        if (node == nullptr || !node->isValid() || seen.contains(node)) {
            continue;
        }
        seen.insert(node);
        nodes.push_back(node);
        for (int i = node->childCount() - 1; i >= 0; --i) {
            pending.push_back(node->child(i));
        }
    }
    return nodes;
}

// How a node is named in a failure.
ORRISWEAVE_CALLS_HIDDEN_CLASSES inline std::string describeNode(QAccessibleInterface* node) {
    QString text = QString::number(int(node->role()), 16);
    if (QObject* object = node->object()) {
        text += u' ' + QString::fromLatin1(object->metaObject()->className()) + u" '" +
                object->objectName() + u'\'';
    }
    // Not tableCellInterface(): the toolkit's inline helper would be checked outside this function.
    if (auto* cell = static_cast<QAccessibleTableCellInterface*>(
            node->interface_cast(QAccessible::TableCellInterface))) {
        text += QStringLiteral(" cell %1,%2").arg(cell->rowIndex()).arg(cell->columnIndex());
    }
    const QString described = QStringLiteral("role 0x") + text + QStringLiteral(" named '") +
                              node->text(QAccessible::Name) + u'\'';
    return described.toStdString();
}

// Where the accessibility tree under `root` does not hold together as a screen reader climbs and
// walks it (nodes as described by describeNode): a widget in a shown one whose interface's parent
// does not count it among its children, and a child that names another parent or another place than
// the one it was found at.
ORRISWEAVE_CALLS_HIDDEN_CLASSES inline std::vector<std::string>
misplacedAccessibleNodes(QWidget& root) {
    std::vector<std::string> faults;
    const QList<QWidget*> widgets = root.findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
        QAccessibleInterface* parent = node != nullptr ? node->parent() : nullptr;
        // What a hidden widget holds is out of a screen reader's reach.
        if (widget->isWindow() || parent == nullptr || !widget->parentWidget()->isVisible()) {
            continue;
        }
        const int index = parent->indexOfChild(node);
        if (index < 0 || parent->child(index) != node) {
            faults.push_back("not found by its parent: " + describeNode(node));
        }
    }
    for (QAccessibleInterface* node : accessibleTree(root)) {
        for (int index = 0; index < node->childCount(); ++index) {
            QAccessibleInterface* child = node->child(index);
            if (child == nullptr) {
                faults.push_back("no child " + std::to_string(index) + " of " + describeNode(node));
            } else if (child->parent() != node || node->indexOfChild(child) != index) {
                faults.push_back("child " + std::to_string(index) + " of " + describeNode(node) +
                                 " places itself elsewhere: " + describeNode(child));
            }
        }
    }
    return faults;
}

// The nodes under `root` that say they have the focus (as described by describeNode), where a
// screen reader looking for the focus finds it.
ORRISWEAVE_CALLS_HIDDEN_CLASSES inline std::vector<std::string>
focusedAccessibleNodes(QWidget& root) {
    std::vector<std::string> focused;
    for (QAccessibleInterface* node : accessibleTree(root)) {
        if (node->state().focused) {
            focused.push_back(describeNode(node));
        }
    }
    return focused;
}

// What a screen-reader user would miss under `root`: a shown node that takes focus without a
// name (a cell may be empty, but not one that holds controls), and markup read aloud in a name
// or description.
ORRISWEAVE_CALLS_HIDDEN_CLASSES inline std::vector<std::string> accessibilityFaults(QWidget& root) {
    std::vector<std::string> faults;
    for (QAccessibleInterface* node : accessibleTree(root)) {
        const QAccessible::State state = node->state();
        const QString name = node->text(QAccessible::Name);
        const bool emptyCell = node->role() == QAccessible::Cell && node->childCount() == 0;
        if (state.focusable && !state.invisible && name.trimmed().isEmpty() && !emptyCell) {
            faults.push_back("unnamed: " + describeNode(node));
        }
        for (const QString& text : {name, node->text(QAccessible::Description)}) {
            if (holdsMarkup(text)) {
                faults.push_back("markup: " + describeNode(node) + " reads '" +
                                 text.left(120).toStdString() + "'");
            }
        }
    }
    return faults;
}

// Whether the widget's own interface is a node of the tree under `root`.
ORRISWEAVE_CALLS_HIDDEN_CLASSES inline bool isInAccessibleTree(QWidget& root, QWidget* widget) {
    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(widget);
    const std::vector<QAccessibleInterface*> nodes = accessibleTree(root);
    return own != nullptr && std::find(nodes.begin(), nodes.end(), own) != nodes.end();
}

// What a screen reader reads of a node: its name, its value and its text, then that of its
// children (a paragraph of a web page holds its words in text children).
ORRISWEAVE_CALLS_HIDDEN_CLASSES inline QString accessibleTextOf(QAccessibleInterface* node,
                                                                int depth = 3) {
    QStringList parts{node->text(QAccessible::Name), node->text(QAccessible::Value)};
    // Not textInterface(): the toolkit's inline helper would be checked outside this function.
    if (auto* text = static_cast<QAccessibleTextInterface*>(
            node->interface_cast(QAccessible::TextInterface))) {
        parts.append(text->text(0, text->characterCount()));
    }
    for (int i = 0; depth > 0 && i < node->childCount(); ++i) {
        if (QAccessibleInterface* child = node->child(i); child != nullptr && child->isValid()) {
            parts.append(accessibleTextOf(child, depth - 1));
        }
    }
    parts.removeAll(QString());
    return parts.join(u' ');
}

// Whether the tree under `root` holds a node of `role` whose text (accessibleTextOf) holds
// `text`.
ORRISWEAVE_CALLS_HIDDEN_CLASSES inline bool
holdsAccessibleNode(QWidget& root, QAccessible::Role role, const QString& text) {
    for (QAccessibleInterface* node : accessibleTree(root)) {
        if (node->role() == role && accessibleTextOf(node).contains(text)) {
            return true;
        }
    }
    return false;
}

// The accessible name of the widget's own interface; empty when it has none.
ORRISWEAVE_CALLS_HIDDEN_CLASSES inline QString accessibleNameOf(QWidget* widget) {
    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(widget);
    return own != nullptr ? own->text(QAccessible::Name) : QString();
}

} // namespace orrisweave::test_support
