#pragma once

#include <QStringView>

namespace orrisweave {

// True when a Unicode scalar of the text is a control or format character (general categories
// Cc and Cf): the characters that the interface models refuse in names, titles and addresses
// because they are invisible or reorder what the reader sees.
bool containsControlOrFormatScalar(QStringView text);
// Whether one Unicode scalar is such a character.
bool isControlOrFormatScalar(char32_t scalar);

} // namespace orrisweave
