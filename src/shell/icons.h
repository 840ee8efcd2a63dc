#pragma once

#include <QIcon>
#include <QImage>

namespace zc {

// The program's picture: a shield with a padlock, drawn at any size.
QImage program_image(int size);
// The same picture as an icon with the usual sizes, for the tray and the
// windows.
QIcon program_icon();

} // namespace zc
