#pragma once

#include <QString>

namespace zc {

// Message box flags, as the windows pass them.
namespace mb {
inline constexpr int Ok = 0;
inline constexpr int YesNo = 4;
inline constexpr int IconStop = 16;
inline constexpr int IconExclamation = 48;
inline constexpr int IconInformation = 64;
inline constexpr int DefaultButton2 = 256;
inline constexpr int SystemModal = 4096;
} // namespace mb

// Answers: the button that closed the box.
namespace answer {
inline constexpr int Ok = 1;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
} // namespace answer

class MessageService {
public:
    virtual ~MessageService() = default;
    // Shows a message box and waits for it to be closed; returns the answer.
    // A system-modal box (flag 4096) stands above every window. A box shown
    // for an owner can be closed again by that owner (closeOwn); a box
    // without one is closed only by the user or by closeAll.
    virtual int show(const QString& text, int flags, const QString& caption, const void* owner) = 0;
    int show(const QString& text, int flags, const QString& caption) {
        return show(text, flags, caption, nullptr);
    }
    // A box that the program closes is left unanswered: show() returns No
    // for a question (nothing is done) and OK for any other box.
    // closeOwn closes the open boxes that were shown for owner, and no other;
    // closeAll every open box.
    virtual void closeOwn(const void* owner) = 0;
    virtual void closeAll() = 0;
};

} // namespace zc
