#pragma once

#include "support/test_store.h"

#include "rules/password.h"
#include "rules/periods.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

namespace zc::test {

using Values = QList<QPair<QString, QString>>;

// Marks a value that the account never had written.
inline const QString kNeverWritten = QStringLiteral("<never written>");

// Stores an account as the next number: a plain timed account, with the
// given values instead, and without those given as kNeverWritten.
inline int add_account(FakeApp& fx, const Values& values = {}) {
    static const QString kPassword = hash_password(QStringLiteral("secret"), 1000);
    Values record{
        {val::Real_name, QStringLiteral("Fred Bloggs")},
        {val::logid, QStringLiteral("fred")},
        {val::winid, QString()},
        {val::rights, QStringLiteral("0")},
        {val::password, kPassword},
        {val::timelimit, QStringLiteral("30")},
        {val::timeleft, QStringLiteral("30")},
        {val::Notes, QString()},
        {val::lonoff, QStringLiteral("0")},
        {val::lname, QString()},
        {val::apps, QStringLiteral("0")},
        {val::clogs, QStringLiteral("0")},
        {val::ckmessage, QStringLiteral("0")},
        {val::dmessage, QString()},
        {val::wavof, QStringLiteral("0")},
        {val::wavfilename, QString()},
        {val::used, QStringLiteral("0")},
        {val::lastres, date_text(fx.clock.today())},
    };
    for (const auto& [name, text] : values)
        for (auto& entry : record)
            if (entry.first == name)
                entry.second = text;
    SettingsStore& store = fx.store();
    store.reg_make_key(key::ProductKey, HKEY_LOCAL_MACHINE);
    const int n = int(read_number(store.value(key::ProductKey, val::Number).trimmed())) + 1;
    store.put(key::ProductKey, val::Number, QString::number(n));
    store.reg_make_key(key::user(n), HKEY_LOCAL_MACHINE);
    for (const auto& [name, text] : record)
        if (text != kNeverWritten)
            store.put(key::user(n), name, text);
    return n;
}

// Hands the next modal window to `inspect` as soon as it is up (nullptr when
// none comes up before the event loop runs), then closes it unless `inspect`
// did.
inline void when_modal(std::function<void(QWidget*)> inspect) {
    QTimer::singleShot(0, qApp, [inspect = std::move(inspect)] {
        QWidget* modal = QApplication::activeModalWidget();
        inspect(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
            dialog->reject();
    });
}

} // namespace zc::test
