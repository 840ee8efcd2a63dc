#include "user_list_page.h"

#include "account_commands.h"
#include "accounts/user_info.h"
#include "admin_images.h"
#include "authority/session_authority.h"
#include "forms/form_helpers.h"
#include "frm_answer_request.h"
#include "frm_setpassword.h"
#include "live_dialogs.h"
#include "platform/clock.h"
#include "state/app_state.h"
#include "store/store_values.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>

using namespace Qt::StringLiterals;

namespace zc {

namespace {

constexpr int kAccountRole = Qt::UserRole;
// The account's "timelimit" as stored, beside its number: the live minutes
// left are shown by the rule of the stored ones.
constexpr int kLimitRole = Qt::UserRole + 1;

struct Column {
    QString header;
    QString key;
    int twips;
};
const Column kColumns[] = {
    {u"Real Name"_s, u"i1"_s, 1300},    {u"Logonid"_s, u"i2"_s, 700},
    {u"Administrator"_s, u"i3"_s, 800}, {u"Time Limit"_s, u"i4"_s, 700},
    {u"Time Left"_s, u"i5"_s, 600},     {u"Time by"_s, u"i6"_s, 730},
};
// After them: the seat where the account is in use, empty for none.
const Column kSeatColumn{u"Seat"_s, u"i7"_s, 900};
constexpr int kSeat = int(std::size(kColumns));
constexpr int kTimeLeft = 4;

// The text a row shows in a column (kColumns in order): its cells and the
// widths of the columns both take it from here.
const QString& column_text(const UserRow& user, int column) {
    switch (column) {
    case 0:
        return user.real_name;
    case 1:
        return user.logid;
    case 2:
        return user.administrator;
    case 3:
        return user.time_limit;
    case 4:
        return user.time_left;
    default:
        return user.period;
    }
}

// A row sorts by the text it shows in the sort column, as text, without
// regard to case first; its account number never changes.
class UserRowItem final : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        const QString a = text(column);
        const QString b = other.text(column);
        const int order = QString::compare(a, b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : QString::compare(a, b) < 0;
    }
};

} // namespace

UserListPage::UserListPage(AppState& app, QWidget* parent)
    : QWidget(parent)
    , app_(app)
    , images_{person_image(), padlock_image()} {
    setObjectName(u"Users"_s);
    build_list();
    build_menu();
    connect(&app_.services.admin->sessionWatch(), &SessionWatch::changed, this,
            &UserListPage::session_changed);

    // The account commands of the list, and of every editor it opens.
    delete_account = [this](int n) { return delete_user(app_, n); };
    reset_date = [this](int n) { return reset_date_from_menu(app_, n); };
    reset_time = [this](int n) { return reset_time_from_menu(app_, n); };
    editor_hooks.change_password = [this](int n) {
        frm_setpassword dialog(app_, n, QApplication::activeModalWidget());
        dialog.exec();
    };
    editor_hooks.reset_date = [this](int n, qint64 version) {
        return reset_date_in_editor(app_, n, version);
    };
    editor_hooks.reset_time = [this](int n, qint64 version, qint64 hours, qint64 minutes) {
        return reset_time_in_editor(app_, n, version, hours, minutes);
    };

    cmd_adduser = new QPushButton(u"&Add User"_s, this);
    cmd_adduser->setObjectName(u"cmd_adduser"_s);
    cmd_Modify = new QPushButton(u"&Modify User"_s, this);
    cmd_Modify->setObjectName(u"cmd_Modify"_s);
    cmd_deleteuser = new QPushButton(u"&Delete User"_s, this);
    cmd_deleteuser->setObjectName(u"cmd_deleteuser"_s);
    // Enabled while a row is highlighted.
    cmd_Modify->setEnabled(false);
    cmd_deleteuser->setEnabled(false);
    connect(cmd_adduser, &QPushButton::clicked, this, &UserListPage::cmd_adduser_Click);
    connect(cmd_Modify, &QPushButton::clicked, this, &UserListPage::cmd_Modify_Click);
    connect(cmd_deleteuser, &QPushButton::clicked, this, &UserListPage::cmd_deleteuser_Click);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lv_users);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmd_adduser);
    buttons->addWidget(cmd_Modify);
    buttons->addWidget(cmd_deleteuser);
    buttons->addStretch();
    layout->addLayout(buttons);
}

UserListPage::~UserListPage() = default;

void UserListPage::build_list() {
    lv_users = new QTreeWidget(this);
    lv_users->setObjectName(u"lv_users"_s);
    lv_users->setAccessibleName(u"User list"_s);
    // Report view: one line per account, no tree, never edited in place.
    lv_users->setRootIsDecorated(false);
    lv_users->setItemsExpandable(false);
    lv_users->setUniformRowHeights(true);
    lv_users->setAllColumnsShowFocus(true);
    lv_users->setSelectionMode(QAbstractItemView::SingleSelection);
    lv_users->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv_users->setIconSize(QSize(16, 16));
    lv_users->setColumnCount(kSeat + 1);
    QTreeWidgetItem* header = lv_users->headerItem();
    for (int c = 0; c <= kSeat; ++c) {
        const Column& column = c == kSeat ? kSeatColumn : kColumns[c];
        header->setText(c, column.header);
        header->setData(c, kAccountRole, column.key);
        lv_users->setColumnWidth(c, qRound(column.twips / 15.0));
    }
    lv_users->header()->setSectionsClickable(true);
    lv_users->header()->setStretchLastSection(false);
    lv_users->viewport()->installEventFilter(this);
    lv_users->installEventFilter(this);
    // The highlighted row is the account picked, however it was chosen: a
    // click, the keys, or a right press.
    connect(lv_users, &QTreeWidget::itemSelectionChanged, this,
            &UserListPage::lv_users_SelectionChanged);
    connect(lv_users->header(), &QHeaderView::sectionClicked, this,
            &UserListPage::lv_users_ColumnClick);
}

void UserListPage::build_menu() {
    mnu_options = new QMenu(this);
    mnu_options->setObjectName(u"mnu_options"_s);
    mnu_account = mnu_options->addAction(QString());
    mnu_account->setObjectName(u"mnu_account"_s);
    mnu_options->addSeparator();
    mnu_User = mnu_options->addMenu(u"User Information"_s);
    mnu_User->setObjectName(u"mnu_User"_s);
    for (int i = 1; i <= int(mnu_user_info.size()); ++i) {
        QAction* item = mnu_User->addAction(QString());
        item->setObjectName(u"mnu_user_info(%1)"_s.arg(i));
        connect(item, &QAction::triggered, this, [this, i] { mnu_user_info_Click(i); });
        mnu_user_info[i - 1] = item;
    }
    mnu_delete = mnu_options->addAction(u"Delete"_s);
    mnu_delete->setObjectName(u"mnu_delete"_s);
    mnu_modify = mnu_options->addAction(u"Modify"_s);
    mnu_modify->setObjectName(u"mnu_modify"_s);
    mnu_Reset = mnu_options->addMenu(u"Reset"_s);
    mnu_Reset->setObjectName(u"mnu_Reset"_s);
    mnu_rdate = mnu_Reset->addAction(u"Reset Date"_s);
    mnu_rdate->setObjectName(u"mnu_rdate"_s);
    mnu_rtime = mnu_Reset->addAction(u"Reset Time"_s);
    mnu_rtime->setObjectName(u"mnu_rtime"_s);
    mnu_addtime = mnu_options->addAction(u"Add Time…"_s);
    mnu_addtime->setObjectName(u"mnu_addtime"_s);
    mnu_message = mnu_options->addAction(u"Send Message…"_s);
    mnu_message->setObjectName(u"mnu_message"_s);
    mnu_message->setVisible(false);
    mnu_endlease = mnu_options->addAction(QString());
    mnu_endlease->setObjectName(u"mnu_endlease"_s);
    mnu_endlease->setVisible(false);
    connect(mnu_addtime, &QAction::triggered, this, &UserListPage::mnu_addtime_Click);
    connect(mnu_message, &QAction::triggered, this, &UserListPage::mnu_message_Click);
    connect(mnu_endlease, &QAction::triggered, this, &UserListPage::mnu_endlease_Click);
    mnu_answer = mnu_options->addAction(u"Answer Request…"_s);
    mnu_answer->setObjectName(u"mnu_answer"_s);
    mnu_answer->setVisible(false);
    connect(mnu_answer, &QAction::triggered, this, &UserListPage::mnu_answer_Click);
    connect(mnu_delete, &QAction::triggered, this, &UserListPage::cmd_deleteuser_Click);
    connect(mnu_modify, &QAction::triggered, this, &UserListPage::cmd_Modify_Click);
    connect(mnu_rdate, &QAction::triggered, this, &UserListPage::mnu_rdate_Click);
    connect(mnu_rtime, &QAction::triggered, this, &UserListPage::mnu_rtime_Click);
}

int UserListPage::account_of(const QTreeWidgetItem* row) {
    return row ? row->data(0, kAccountRole).toInt() : 0;
}

const QIcon& UserListPage::image(int index) const {
    return images_.at(index - 1);
}

void UserListPage::readin_users() {
    // The count and the accounts in one call, from one state of the store.
    const Reply<AccountTable> table = app_.services.admin->accounts(user_row_values());
    if (!table) {
        tell_failure(*app_.services.messages,
                     u"The accounts cannot be listed: %1"_s.arg(table.error), 0, false);
        lv_users_SelectionChanged();
        return;
    }
    app_.users_count = QString::number(table->count);
    const QList<UserRow> users = user_rows(*table, app_.services.clock->today());
    const qsizetype limit = table->columns.indexOf(val::timelimit);
    QList<QTreeWidgetItem*> rows;
    rows.reserve(users.size());
    for (int n = 1; n <= int(users.size()); ++n) {
        const UserRow& user = users[n - 1];
        QStringList texts;
        texts.reserve(std::size(kColumns));
        for (int c = 0; c < int(std::size(kColumns)); ++c)
            texts << column_text(user, c);
        auto* row = new UserRowItem(texts);
        row->setData(0, kAccountRole, n);
        row->setData(0, kLimitRole, table->at(n, limit).cleaned());
        row->setIcon(0, image(user.can_log_on ? 1 : 2));
        row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        rows.append(row);
    }
    lv_users->addTopLevelItems(rows);
    if (sorted_)
        lv_users->sortItems(sort_key_, Qt::AscendingOrder);
    fit_columns(users, rows);
    read_sessions();
    // The picked account's row is highlighted again; when it is gone, no
    // row is, and nothing is picked.
    if (app_.selected_user >= 1 && app_.selected_user <= rows.size())
        lv_users->setCurrentItem(rows[app_.selected_user - 1]);
    lv_users_SelectionChanged();
}

void UserListPage::fit_columns(const QList<UserRow>& users, const QList<QTreeWidgetItem*>& rows) {
    // The view would lay out the text of every cell to size a column; here
    // only the widest texts are laid out. A text's width is first taken as
    // the sum of its characters' advances, unrounded: the laid-out width
    // differs from it only by the font's kerning, a pixel or so. That leaves
    // the texts within half a character of the widest as candidates; those
    // are measured exactly, each distinct text once while the font stays (a
    // refill lays out only the texts that are new), and the view sizes the
    // widest one's cell, its margins and the row's image included.
    const QFont font = lv_users->font();
    // The widths of texts no longer shown are let go now and then.
    if (font != widths_font_ || text_widths_.size() > 4 * users.size() + 64) {
        text_widths_.clear();
        widths_font_ = font;
    }
    const QFontMetrics metrics(font);
    const QFontMetricsF advances(font);
    std::array<qreal, 256> char_widths;
    char_widths.fill(-1);
    const auto estimate = [&](const QString& text) {
        qreal width = 0;
        for (const QChar c : text) {
            if (c.unicode() >= char_widths.size())
                return advances.horizontalAdvance(text);
            qreal& w = char_widths[c.unicode()];
            if (w < 0)
                w = advances.horizontalAdvance(c);
            width += w;
        }
        return width;
    };
    const qreal slack = metrics.averageCharWidth() / 2.0;
    QList<qreal> estimates(users.size());
    for (int c = 0; c < int(std::size(kColumns)); ++c) {
        qreal most = -1;
        for (qsizetype i = 0; i < users.size(); ++i) {
            estimates[i] = estimate(column_text(users[i], c));
            most = qMax(most, estimates[i]);
        }
        int widest = -1;
        qsizetype widest_row = -1;
        for (qsizetype i = 0; i < users.size(); ++i) {
            if (estimates[i] < most - slack)
                continue;
            const QString& text = column_text(users[i], c);
            auto width = text_widths_.constFind(text);
            if (width == text_widths_.cend())
                width = text_widths_.insert(text, metrics.horizontalAdvance(text));
            if (*width > widest) {
                widest = *width;
                widest_row = i;
            }
        }
        int width = qMax(lv_users->header()->sectionSizeHint(c), qRound(kColumns[c].twips / 15.0));
        if (widest_row >= 0)
            width = qMax(
                width,
                lv_users->sizeHintForIndex(lv_users->indexFromItem(rows[widest_row], c)).width());
        lv_users->setColumnWidth(c, width);
    }
}

void UserListPage::refresh_users() {
    {
        // Emptying the list is no change of pick: the fill highlights the
        // picked account's row again.
        const QSignalBlocker keepPick(lv_users);
        lv_users->clear();
    }
    readin_users();
}

bool UserListPage::buid_menu() {
    const Reply<AccountValues> account = app_.services.admin->account(app_.selected_user);
    if (!account) {
        tell_failure(*app_.services.messages, account);
        return false;
    }
    menu_values_ = account->values;
    const UserMenuCaptions captions = user_menu(*account, app_.services.clock->today());
    for (size_t i = 0; i < mnu_user_info.size(); ++i)
        mnu_user_info[i]->setText(captions.info[i]);
    mnu_account->setText(captions.account);
    const auto used = in_use_.constFind(app_.selected_user);
    const bool inUse = used != in_use_.cend();
    mnu_message->setVisible(inUse);
    mnu_endlease->setVisible(inUse);
    if (inUse)
        mnu_endlease->setText(u"End Session at %1"_s.arg(used->seat));
    menu_request_ = open_request_of(app_, app_.selected_user);
    mnu_answer->setVisible(app_.services.authority && app_.services.authority->takesTimeRequests());
    mnu_answer->setEnabled(menu_request_.has_value());
    return true;
}

void UserListPage::read_sessions() {
    in_use_.clear();
    // Without accounts nobody is logged on, and the first run asks nothing
    // of the live administration.
    if (lv_users->topLevelItemCount() == 0)
        return;
    Administration& admin = *app_.services.admin;
    MessageService& messages = *app_.services.messages;
    if (!watching_) {
        const Reply<bool> watched = admin.watchSessions();
        if (!watched) {
            tell_failure(messages, u"The sessions in use cannot be followed: "_s + watched.error,
                         watched.number, false);
            return;
        }
        watching_ = true;
    }
    const Reply<QList<SessionInUse>> sessions = admin.liveSessions();
    if (!sessions) {
        tell_failure(messages, u"The sessions in use cannot be listed: "_s + sessions.error,
                     sessions.number, false);
        return;
    }
    for (const SessionInUse& session : *sessions) {
        in_use_.insert(session.account, session);
        if (QTreeWidgetItem* row = row_of(session.account))
            show_session(row, session.account);
    }
}

QTreeWidgetItem* UserListPage::row_of(qint64 account) const {
    for (int i = 0; i < lv_users->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lv_users->topLevelItem(i);
        if (account_of(row) == account)
            return row;
    }
    return nullptr;
}

void UserListPage::show_session(QTreeWidgetItem* row, qint64 account) {
    const auto used = in_use_.constFind(account);
    if (used == in_use_.cend()) {
        row->setText(kSeat, QString());
        return;
    }
    row->setText(kSeat, used->seat);
    if (used->counted)
        row->setText(kTimeLeft, time_texts(row->data(0, kLimitRole).toString(),
                                           QString::number(used->minutesLeft))
                                    .left);
    // A seat's name wider than the column widens it.
    const int wanted = lv_users->sizeHintForIndex(lv_users->indexFromItem(row, kSeat)).width();
    if (wanted > lv_users->columnWidth(kSeat))
        lv_users->setColumnWidth(kSeat, wanted);
}

void UserListPage::session_changed(const SessionInUse& session) {
    if (session.seat.isEmpty())
        in_use_.remove(session.account);
    else
        in_use_.insert(session.account, session);
    QTreeWidgetItem* row = row_of(session.account);
    if (!row)
        return;
    show_session(row, session.account);
    if (!session.seat.isEmpty())
        return;
    // Ended: the time left as its seat stored it last. A read that fails
    // leaves the last figure shown; the next list says why.
    if (const Reply<AccountValues> stored = app_.services.admin->account(session.account))
        row->setText(kTimeLeft, time_texts(cleaned(stored->values, val::timelimit),
                                           cleaned(stored->values, val::timeleft))
                                    .left);
}

void UserListPage::open_editor(int mode) {
    app_.editor_mode = mode;
    {
        frmadduser editor(app_, this);
        editor.hooks = editor_hooks;
        editor.exec();
    }
    refresh_users();
}

void UserListPage::cmd_adduser_Click() {
    open_editor(1);
}

void UserListPage::cmd_Modify_Click() {
    if (app_.selected_user != 0)
        open_editor(2);
}

void UserListPage::hand_over(const std::function<bool(int)>& command) {
    if (app_.selected_user != 0 && command && command(app_.selected_user))
        refresh_users();
}

void UserListPage::cmd_deleteuser_Click() {
    hand_over(delete_account); // hand-over: the deletion
}

void UserListPage::mnu_rdate_Click() {
    hand_over(reset_date); // hand-over: the date reset
}

void UserListPage::mnu_rtime_Click() {
    hand_over(reset_time); // hand-over: the time reset
}

void UserListPage::mnu_user_info_Click(int index) {
    // The values the menu was built from, a moment ago.
    if (index == 8)
        view_log(cleaned(menu_values_, val::lname), *app_.services.editor, *app_.services.clock,
                 *app_.services.messages);
    else if (index == 9)
        play_wave(cleaned(menu_values_, val::wavfilename), *app_.services.sound);
}

void UserListPage::mnu_endlease_Click() {
    const int n = app_.selected_user;
    const auto used = in_use_.constFind(n);
    if (n == 0 || used == in_use_.cend())
        return;
    // A copy: the administration tells the end as it happens, and the
    // session leaves in_use_ then.
    const QString seat = used->seat;
    end_session(app_, n, cleaned(menu_values_, val::Real_name), seat);
}

void UserListPage::mnu_addtime_Click() {
    const int n = app_.selected_user;
    if (n == 0)
        return;
    const QString name = cleaned(menu_values_, val::Real_name);
    bool granted = false;
    {
        frm_addtime dialog(
            name,
            [&](qint64 minutes) {
                granted = add_time(app_, n, name, minutes).has_value();
                return granted;
            },
            this);
        dialog.exec();
    }
    // As after a reset: the stored time left, and the live one of a session
    // that counts it.
    if (granted)
        refresh_users();
}

void UserListPage::mnu_message_Click() {
    const int n = app_.selected_user;
    const auto used = in_use_.constFind(n);
    if (n == 0 || used == in_use_.cend())
        return;
    const QString name = cleaned(menu_values_, val::Real_name);
    const QString seat = used->seat;
    frm_message dialog(
        name, seat, [&](const QString& text) { return send_message(app_, n, name, text); }, this);
    dialog.exec();
}

void UserListPage::mnu_answer_Click() {
    if (menu_request_)
        answer_request(app_, *menu_request_, this);
}

void UserListPage::lv_users_SelectionChanged() {
    const QList<QTreeWidgetItem*> highlighted = lv_users->selectedItems();
    app_.selected_user = highlighted.isEmpty() ? 0 : account_of(highlighted.first());
    const bool picked = app_.selected_user != 0;
    cmd_deleteuser->setEnabled(picked);
    cmd_Modify->setEnabled(picked);
    Q_EMIT pickChanged(picked);
}

void UserListPage::lv_users_MouseDown(const QPoint& at) {
    QTreeWidgetItem* row = lv_users->itemAt(at);
    if (!row)
        return;
    lv_users->setCurrentItem(row); // the drop highlight, which picks the row
}

void UserListPage::lv_users_MouseUp(const QPoint& globalAt) {
    if (app_.selected_user == 0 || !buid_menu())
        return;
    mnu_options->popup(globalAt);
}

void UserListPage::lv_users_DblClick() {
    cmd_Modify_Click();
}

void UserListPage::lv_users_ColumnClick(int column) {
    sort_key_ = column;
    sorted_ = true;
    lv_users->header()->setSortIndicatorShown(true);
    lv_users->sortItems(column, Qt::AscendingOrder);
}

bool UserListPage::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The menu key (or Shift+F10) opens the popup menu of the highlighted
    // row, as a right click on it does.
    if (watched == lv_users && type == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        if (QTreeWidgetItem* row = lv_users->currentItem()) {
            lv_users->setCurrentItem(row);
            lv_users_MouseUp(
                lv_users->viewport()->mapToGlobal(lv_users->visualItemRect(row).bottomLeft()));
        }
        return true;
    }
    if (watched == lv_users->viewport() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
         type == QEvent::MouseButtonDblClick)) {
        // Only a mouse event may be taken for one.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        switch (type) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::RightButton)
                lv_users_MouseDown(mouse->position().toPoint());
            break;
        case QEvent::MouseButtonRelease:
            if (mouse->button() == Qt::RightButton)
                lv_users_MouseUp(mouse->globalPosition().toPoint());
            break;
        case QEvent::MouseButtonDblClick:
            if (mouse->button() == Qt::LeftButton) {
                // The editor may refill the list: the view must not go on
                // with rows that are gone.
                lv_users_DblClick();
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zc
