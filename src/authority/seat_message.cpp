#include "seat_message.h"

using namespace Qt::StringLiterals;

namespace zc {

namespace {
// Control characters (C0 with tab and CR, DEL, C1), line and paragraph
// separators cannot be shown; the line feed breaks a line.
bool unshowable(QChar c) {
    if (c == u'\n')
        return false;
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

// A lone half of a surrogate pair.
bool broken_surrogate(const QString& text, qsizetype i) {
    const QChar c = text[i];
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text[i - 1].isHighSurrogate();
    return false;
}
} // namespace

qsizetype first_unshowable(const QString& text, bool lineFeeds) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (unshowable(text[i]) || broken_surrogate(text, i) || (!lineFeeds && text[i] == u'\n'))
            return i;
    }
    return -1;
}

QString message_refusal(const QString& text) {
    if (text.trimmed().isEmpty())
        return u"the message is empty"_s;
    if (const qsizetype i = first_unshowable(text, true); i >= 0)
        return u"the message holds the character U+%1, which cannot be shown; only line "
               u"breaks may be used"_s.arg(
                   QString::number(text[i].unicode(), 16).toUpper().rightJustified(4, u'0'));
    if (text.size() > kMaxMessageLength)
        return u"the message has %1 characters; it may have at most %2"_s.arg(text.size())
            .arg(kMaxMessageLength);
    if (text.count(u'\n') + 1 > kMaxMessageLines)
        return u"the message has %1 lines; it may have at most %2"_s.arg(text.count(u'\n') + 1)
            .arg(kMaxMessageLines);
    return {};
}

QString shown_message(const QString& text) {
    QString out;
    out.reserve(qMin(text.size(), kMaxMessageLength));
    qsizetype lines = 1;
    for (qsizetype i = 0; i < text.size() && out.size() < kMaxMessageLength; ++i) {
        const QChar c = text[i];
        if (unshowable(c) || broken_surrogate(text, i))
            continue;
        if (c == u'\n' && ++lines > kMaxMessageLines)
            break;
        // A pair is kept whole or not at all.
        if (c.isHighSurrogate() && out.size() + 2 > kMaxMessageLength)
            break;
        out.append(c);
    }
    return out;
}

} // namespace zc
