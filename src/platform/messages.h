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
    // A system-modal box (flag 4096) stands above every window.
    virtual int show(const QString& text, int flags, const QString& caption) = 0;
    // Closes every box that show() is still waiting on, as if its default
    // button had been pressed.
    virtual void dismissOpen() = 0;
};

} // namespace zc
