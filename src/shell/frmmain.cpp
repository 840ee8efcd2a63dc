#include "frmmain.h"

#include "admin/settings_pages.h"
#include "admin/user_list_page.h"
#include "administration/administration.h"
#include "authority/session_authority.h"
#include "forms/form_helpers.h"
#include "platform/messages.h"
#include "session/session_control.h"
#include "shell/icons.h"
#include "shell/tray.h"
#include "state/app_state.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace zc {

namespace {
const QString kCaption = u"Zorbel Control"_s;
} // namespace

frmmain::frmmain(AppState& app, QWidget* parent)
    : QMainWindow(parent)
    , end_process([] { QCoreApplication::exit(0); })
    , app_(app) {
    setObjectName(u"frmmain"_s);
    setWindowTitle(u"Zorbel Control - Settings"_s);
    // A fixed single border with a close box, no minimise or maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    session_ = new SessionControl(app_, this);
    session_->hide_main_window = [this] {
        hide();
        // The next user finds the stored values, not the edits left unsaved:
        // they are read when the window is opened again, and nothing is left
        // to apply until then.
        tabs_loaded_ = false;
        cmd_apply_->setEnabled(false);
    };
    // An administrator's seat hears of every request for more time.
    connect(
        &session_->authority(), &SessionAuthority::timeRequested, this,
        [this](const TimeRequest& r) {
            const QString minutes = r.minutes == 1 ? u"1 minute"_s : u"%1 minutes"_s.arg(r.minutes);
            tray_->notify((r.reason.isEmpty()
                               ? u"%1 at %2 asks for %3 more."_s.arg(r.logonId, r.seat, minutes)
                               : u"%1 at %2 asks for %3 more: %4"_s.arg(r.logonId, r.seat, minutes,
                                                                        r.reason)) +
                          u" Answer it with \"Answer Request…\" in the user list of the settings, "
                          u"or with zorbelctl answer %1."_s.arg(r.number));
        });
    session_->on_logged_on = [this](const QString& name) {
        if (tray_->exists())
            tray_->tray_set_tip(kTipPrefix + name);
    };

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    SSTab1_ = new QTabWidget;
    SSTab1_->setObjectName(u"SSTab1"_s);
    layout->addWidget(SSTab1_);

    cmd_logoff_ = new QPushButton(u"OK and Logoff"_s);
    cmd_ok_ = new QPushButton(u"OK"_s);
    cmd_cancel_ = new QPushButton(u"Cancel"_s);
    cmd_apply_ = new QPushButton(u"&Apply"_s);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto [button, name] :
         {std::pair{cmd_logoff_, u"cmd_logoff"_s}, std::pair{cmd_ok_, u"cmd_ok"_s},
          std::pair{cmd_cancel_, u"cmd_cancel"_s}, std::pair{cmd_apply_, u"cmd_apply"_s}}) {
        button->setObjectName(name);
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    setCentralWidget(central);

    buildMenus();
    tray_ = new TrayIcon(*mnu_taskbar_, *mnu_logon_, this);

    connect(cmd_ok_, &QPushButton::clicked, this, &frmmain::cmd_ok_Click);
    connect(cmd_cancel_, &QPushButton::clicked, this, &frmmain::cmd_cancel_Click);
    connect(cmd_logoff_, &QPushButton::clicked, this, &frmmain::cmd_logoff_Click);
    connect(cmd_apply_, &QPushButton::clicked, this, &frmmain::cmd_apply_Click);
    // The desktop session is ending: no question may hold it up.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { closing_ = true; });
}

frmmain::~frmmain() = default;

void frmmain::buildTabs() {
    settings_ = new SettingsPages(app_, *cmd_apply_, *mnu_mcreate_, this);
    users_ = new UserListPage(app_, this);
    // Drawn only now, with the menu bar, so that the logon screen comes up
    // without waiting for them.
    setWindowIcon(program_icon());
    menuBar()->addMenu(mnu_accounts_);
    menuBar()->addMenu(mnu_help_);
    SSTab1_->addTab(settings_->general(), u"General"_s);
    SSTab1_->addTab(users_, u"Users"_s);
    SSTab1_->addTab(settings_->timeOuts(), u"Time Outs"_s);
    SSTab1_->addTab(settings_->logging(), u"Logging"_s);
    // The tabs are made after the buttons below them: Tab goes from the tab
    // row through the controls of the tab shown, in the tabs' order, and then
    // to the buttons.
    QList<QWidget*> order;
    for (int i = 0; i < SSTab1_->count(); ++i) {
        QWidget* page = SSTab1_->widget(i);
        for (QWidget* w = page->nextInFocusChain(); page->isAncestorOf(w);
             w = w->nextInFocusChain())
            if (w->focusPolicy() != Qt::NoFocus)
                order << w;
    }
    order << cmd_logoff_ << cmd_ok_ << cmd_cancel_ << cmd_apply_;
    QWidget* previous = SSTab1_;
    for (QWidget* w : order)
        setTabOrder(std::exchange(previous, w), w);
    connect(users_, &UserListPage::pickChanged, this, [this](bool picked) {
        if (picked)
            mnu_create_->setEnabled(true);
        mnu_del_->setEnabled(picked);
    });
    // A fixed single border: one size, larger than 560 × 470 only where the
    // tabs need it.
    setFixedSize(QSize(560, 470).expandedTo(minimumSizeHint()));
}

void frmmain::buildMenus() {
    auto action = [this](QMenu* menu, const QString& name, const QString& caption,
                         void (frmmain::*handler)()) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };

    // The menus go on the menu bar with the tabs (buildTabs): the bar's
    // extension button takes its icon from the style, which looks in the
    // icon theme and loads the image plugins, and the logon screen comes
    // up first.
    auto* mnu_accounts = mnu_accounts_ = new QMenu(u"Control"_s, this);
    mnu_accounts->setObjectName(u"mnu_accounts"_s);
    action(mnu_accounts, u"mnu_logon2"_s, u"Logon as New User"_s, &frmmain::mnu_logon2_Click);
    mnu_accounts->addSeparator();
    mnu_create_ =
        action(mnu_accounts, u"mnu_create"_s, u"&Create Account"_s, &frmmain::mnu_create_Click);
    mnu_del_ = action(mnu_accounts, u"mnu_del"_s, u"&Delete Account"_s, &frmmain::mnu_del_Click);
    mnu_create_->setEnabled(false);
    mnu_del_->setEnabled(false);
    mnu_accounts->addSeparator();
    action(mnu_accounts, u"mnu_mclose"_s, u"C&lose"_s, &frmmain::mnu_mclose_Click);
    action(mnu_accounts, u"mnu_Exit"_s, u"&Exit"_s, &frmmain::mnu_Exit_Click);

    auto* mnu_help = mnu_help_ = new QMenu(u"Help"_s, this);
    mnu_help->setObjectName(u"mnu_help"_s);
    action(mnu_help, u"mnu_contents"_s, u"Contents"_s, &frmmain::mnu_contents_Click);

    mnu_taskbar_ = new QMenu(this);
    mnu_taskbar_->setObjectName(u"mnu_taskbar"_s);
    action(mnu_taskbar_, u"mnu_settings"_s, u"Settings"_s, &frmmain::mnu_settings_Click);
    mnu_taskbar_->addSeparator()->setObjectName(u"nnu_empty"_s);
    mnu_mcreate_ =
        action(mnu_taskbar_, u"mnu_mcreate"_s, u"Create Account"_s, &frmmain::mnu_mcreate_Click);
    mnu_mcreate_->setVisible(false);
    mnu_logon_ =
        action(mnu_taskbar_, u"mnu_logon"_s, u"Logon as another user"_s, &frmmain::mnu_logon_Click);
    mnu_askmore_ = action(mnu_taskbar_, u"mnu_askmore"_s, u"Ask for More Time…"_s,
                          &frmmain::mnu_askmore_Click);
    mnu_askmore_->setVisible(false);
    // Only a user whose minutes are counted has any to ask for.
    connect(mnu_taskbar_, &QMenu::aboutToShow, this, [this] {
        mnu_askmore_->setVisible(!app_.isAdministrator() && app_.session.countdown_started);
    });
    mnu_taskbar_->addSeparator()->setObjectName(u"mnu_sep"_s);
    action(mnu_taskbar_, u"mnu_close"_s, u"Close"_s, &frmmain::mnu_close_Click);
    mnu_taskbar_->setDefaultAction(mnu_logon_);
}

void frmmain::mnu_askmore_Click() {
    session_->ask_for_time();
}

bool frmmain::check_first() {
    const Reply<qint64> count = app_.services.admin->count();
    first_count_ = count;
    // A store that cannot answer now goes to the logon screen, which keeps
    // the seat locked until it can: only a store known to hold no account
    // starts unlocked, as an administrator.
    if (!count)
        return true;
    app_.users_count = QString::number(*count);
    if (*count != 0)
        return true;
    app_.session.rights = u"1"_s;
    return false;
}

void frmmain::Form_Load() {
    QString user;
    // A session the service counts already goes on (a restarted program).
    // The count just read is the logon screen's too.
    if (check_first() && (session_->resume() || session_->show_logon(first_count_)))
        user = app_.session.logon_name;
    // The tabs are made only now, so that the logon screen comes up without
    // waiting for them.
    buildTabs();
    center_form(*this);
    const QString tip = kTipPrefix + user;
    hide();
    tray_->tray_add(tip);
    settings_->select_date_option(4);
    // The tabs are read when the window is opened. An administrator's start,
    // the first run among them, reads the global settings now: a store that
    // never had them is given the first-run values.
    if (app_.isAdministrator())
        load_tabs();
    cmd_apply_->setEnabled(false);
}

bool frmmain::load_tabs() {
    tabs_loaded_ = settings_->get_settings();
    settings_->set_dates();
    cmd_apply_->setEnabled(false);
    return tabs_loaded_;
}

void frmmain::showRightsMessage() {
    app_.services.messages->show(
        u"You don't have the rights to view/modify the settings you must \nbe an administrator"_s,
        mb::IconStop, kCaption);
}

void frmmain::cmd_ok_Click() {
    if (cmd_apply_->isEnabled() &&
        app_.services.messages->show(
            u"WARNING: You have not saved changes. Do you wish to save changes"_s,
            mb::YesNo | mb::IconStop, kCaption) == answer::Yes)
        cmd_apply_Click();
    hide();
}

void frmmain::cmd_cancel_Click() {
    hide();
}

void frmmain::mnu_mclose_Click() {
    hide();
}

void frmmain::cmd_apply_Click() {
    settings_->cmd_apply_Click();
}

void frmmain::cmd_logoff_Click() {
    cmd_ok_Click();
    mnu_logon_Click();
}

void frmmain::mnu_logon_Click() {
    session_->closetime();
    session_->log_on_again();
}

void frmmain::mnu_logon2_Click() {
    mnu_logon_Click();
}

void frmmain::mnu_settings_Click() {
    if (!app_.isAdministrator()) {
        showRightsMessage();
        return;
    }
    // The global settings are read at the first opening after a logon (a
    // window that could not read them is not opened: its Apply would write
    // what it never read). The accounts are shown as stored now (a time-out
    // or another program may have changed them); the other tabs keep their
    // unsaved edits.
    if (!tabs_loaded_ && !load_tabs())
        return;
    users_->refresh_users();
    show();
    raise();
    activateWindow();
}

void frmmain::mnu_contents_Click() {
    app_.services.messages->show(
        u"There is no help file for version 1.0 hopefully in version 1.1"_s, mb::IconExclamation,
        kCaption);
}

void frmmain::mnu_Exit_Click() {
    if (app_.isAdministrator())
        end_program();
}

void frmmain::mnu_close_Click() {
    mnu_Exit_Click();
}

void frmmain::mnu_create_Click() {
    users_->cmd_adduser_Click();
}

void frmmain::mnu_mcreate_Click() {
    if (!app_.isAdministrator()) {
        showRightsMessage();
        return;
    }
    users_->cmd_adduser_Click();
}

void frmmain::mnu_del_Click() {
    users_->cmd_deleteuser_Click();
}

void frmmain::end_program() {
    if (!session_->release_seat())
        return;
    tray_->tray_remove();
    closing_ = true;
    close();
    end_process();
}

void frmmain::closeEvent(QCloseEvent* event) {
    if (closing_) {
        event->accept();
        return;
    }
    // The user closes the window through its close box.
    if (app_.services.messages->show(u"Do you wish to Close Zorbel Control?"_s,
                                     mb::YesNo | mb::IconStop | mb::DefaultButton2,
                                     kCaption) == answer::Yes) {
        event->accept();
        end_program();
    } else {
        event->ignore();
    }
}

} // namespace zc
