#pragma once

#include <QIcon>

namespace zc {

// The two pictures of an account's state, each drawn at 16 and 32 pixels.
QIcon person_image();  // a standing figure: the account can log on
QIcon padlock_image(); // a closed combination padlock: the account is locked

} // namespace zc
