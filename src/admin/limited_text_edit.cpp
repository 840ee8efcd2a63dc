#include "limited_text_edit.h"

#include <QLineEdit>
#include <QTextCursor>

namespace zc {

void set_whole_text(QLineEdit& box, const QString& text) {
    if (text.size() > box.maxLength())
        box.setMaxLength(int(text.size()));
    box.setText(text);
}

LimitedTextEdit::LimitedTextEdit(int maxLength, QWidget* parent)
    : QPlainTextEdit(parent)
    , max_(maxLength) {
    connect(this, &QPlainTextEdit::textChanged, this, &LimitedTextEdit::cut_excess);
}

void LimitedTextEdit::cut_excess() {
    const int excess = int(toPlainText().size()) - max_;
    if (excess <= 0)
        return;
    // Drop the characters just before the cursor, where they were typed or
    // pasted; text set from code has the cursor at its start, so its end goes.
    QTextCursor cursor = textCursor();
    const int at = cursor.position();
    if (at >= excess) {
        cursor.setPosition(at - excess);
        cursor.setPosition(at, QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(max_);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    }
    cursor.removeSelectedText();
}

} // namespace zc
