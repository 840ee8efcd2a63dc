#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

namespace zc {

// Whether polkit lets a caller of the bus administer the live sessions
// (the action org.zorbel.control.administer of the package's own policy,
// which asks for an administrator's password). The answer comes later:
// the question may wait for someone to type a password at the caller's
// agent, and the service goes on meanwhile.
class AdminAuthorization {
public:
    static constexpr const char* kAction = "org.zorbel.control.administer";

    virtual ~AdminAuthorization() = default;
    // done(allowed, why): why is empty when polkit answered, and says what
    // went wrong when it could not be asked (which is no).
    // interactive: the caller lets polkit ask for a password.
    virtual void check(const QString& busName, bool interactive,
                       std::function<void(bool allowed, const QString& why)> done) = 0;
};

// polkitd's CheckAuthorization on the bus, for the caller's unique name.
class PolkitAuthorization final : public QObject, public AdminAuthorization {
    Q_OBJECT
public:
    // A question answered with a password may take this long.
    static constexpr int kInteractiveMs = 5 * 60 * 1000;
    static constexpr int kQuickMs = 25 * 1000;

    explicit PolkitAuthorization(const QDBusConnection& bus)
        : bus_(bus) {}
    void check(const QString& busName, bool interactive,
               std::function<void(bool allowed, const QString& why)> done) override;

private:
    QDBusConnection bus_;
};

} // namespace zc
