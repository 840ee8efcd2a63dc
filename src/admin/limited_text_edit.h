#pragma once

#include <QPlainTextEdit>

class QLineEdit;

namespace zc {

// Puts a text from the store into a one-line box whole: the box's length
// limit is for typing, so it grows to fit a longer stored value rather than
// cut it (a save would then write the shortened value back).
void set_whole_text(QLineEdit& box, const QString& text);

// A box of several lines that holds at most a given number of characters:
// what is typed or pasted beyond that is dropped.
class LimitedTextEdit : public QPlainTextEdit {
public:
    explicit LimitedTextEdit(int maxLength, QWidget* parent = nullptr);
    int maxLength() const { return max_; }

private:
    void cut_excess();
    int max_;
};

} // namespace zc
