/*
 * Walks UTF-16 text one Unicode scalar at a time and stops at the first control or format
 * character.
 */
#include "core/model/text_rules.h"

#include <QChar>

namespace orrisweave {

bool containsControlOrFormatScalar(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t scalar = text[i].unicode();
        // A valid surrogate pair is tested as one scalar; a lone surrogate is tested as itself.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (isControlOrFormatScalar(scalar)) {
            return true;
        }
    }
    return false;
}

bool isControlOrFormatScalar(char32_t scalar) {
    const QChar::Category category = QChar::category(scalar);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

} // namespace orrisweave
