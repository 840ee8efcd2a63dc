#pragma once

#include <QString>

class QWidget;

namespace zc {

class Clock;
class FileDialogService;
class MessageService;
class SoundService;
class TextEditorLauncher;

// The two kinds of file choice the windows offer.
inline constexpr int kOpenFile = 1;
inline constexpr int kSaveFile = 2;
inline const QString kLogFileFilter = QStringLiteral("All Files (*.*) | *.*");
inline const QString kLogFileTitle = QStringLiteral("Select log file to Save");
inline const QString kWavFileFilter = QStringLiteral("Wav Files (*.wav) | *.wav");
inline const QString kWavFileTitle = QStringLiteral("Please Select a Wav file");

// Moves the window to the middle of its screen; its size stays.
void center_form(QWidget& window);

// Asks for a file; the empty text when the dialog was cancelled.
QString pick_file(FileDialogService& dialog, const QString& filter, int kind, const QString& title);

// "FOUND" when a file (not a folder) of that path exists, else the empty text.
QString probe_file(const QString& path);

// Opens a log file in the text editor. A file that does not exist yet is
// created with one header line first. A path that names a folder or anything
// else but a file, or a file that cannot be created, is not opened, and a
// file that no program takes is not shown: a message names it and says why.
void view_log(const QString& path, TextEditorLauncher& editor, const Clock& clock,
              MessageService& messages);

// Starts playing a wave file; an empty path plays nothing.
void play_wave(const QString& path, SoundService& sound);

} // namespace zc

class QLineEdit;

namespace zc {

// Lets only the digits, Enter and Backspace type into a box; any other key
// that would type something is discarded. Keys that type nothing (arrows,
// Tab, Escape, Delete) keep working.
void allow_digits_only(QLineEdit& box);

} // namespace zc
