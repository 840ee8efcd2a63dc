#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace zc::test {

// Runs processes as another user than the test's: nobody (uid and gid
// 65534, with no supplementary groups), a desktop user without rights.
// setpriv drops to that user: the test runs as root.
//
// The checkout and the build may lie in a folder only the test's user can
// enter (a clone under /root): whatever the other user runs or reads of
// them goes through copy() first, into a folder of this object's that every
// user can enter, removed with it.
class OtherUser {
public:
    static constexpr uint kUid = 65534;

    OtherUser();

    // Copies file into the shared folder, readable by everyone and
    // executable when the file is: the copy's path, or "" when it failed.
    QString copy(const QString& file);
    // Starts program with args in p as the other user, in the environment
    // the caller gave p.
    static void start(QProcess& p, const QString& program, const QStringList& args);

private:
    QTemporaryDir dir_;
};

} // namespace zc::test
