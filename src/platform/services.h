#pragma once

namespace zc {

class ActivityLog;
class Administration;
class Autostart;
class Clock;
class FileDialogService;
class KeyLock;
class MessageService;
class PowerService;
class SessionAuthority;
class SettingsStore;
class SoundService;
class TextEditorLauncher;
class WindowList;

// Every outside service the program talks to, handed to the windows and the
// session logic. main() fills it with the real ones, tests with fakes.
struct Services {
    SettingsStore* store = nullptr;
    Clock* clock = nullptr;
    MessageService* messages = nullptr;
    FileDialogService* files = nullptr;
    SoundService* sound = nullptr;
    TextEditorLauncher* editor = nullptr;
    PowerService* power = nullptr;
    KeyLock* keyLock = nullptr;
    WindowList* windows = nullptr;
    Autostart* autostart = nullptr;
    // The session's log lines: the program's own files, or the service.
    ActivityLog* log = nullptr;
    // What the administration does with the accounts and the global
    // settings: on the store of this process, or through the service.
    Administration* admin = nullptr;
    // What decides the logons and counts the time: the program itself, or
    // the service.
    SessionAuthority* authority = nullptr;
};

} // namespace zc
