#pragma once

#include <QPlainTextEdit>

namespace zc {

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
