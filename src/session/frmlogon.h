#pragma once

#include <QAbstractListModel>
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace zc {

class SessionControl;
struct AppState;

// The names of the logon screen's list, all in one text: a list of 20,000
// accounts costs a few bytes a name rather than a string and its
// allocation each.
class NameList final : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // Name i is names from ends[i - 1] (or 0) to ends[i].
    void set(QString names, QList<int> ends);
    void clear();
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QString names_;
    QList<int> ends_;
};

// The logon screen: the only way in while accounts exist. Loading it raises
// the lock screen; only a successful logon takes it away again, and the
// user cannot close it.
class frmlogon : public QDialog {
    Q_OBJECT
public:
    // When the picture is drawn and the accounts are listed: at once, or
    // Later, when the caller calls fill() (the session does it once the
    // window is on its way to the screen and before it is first painted, so
    // that a long list and the icon theme's lookup do not hold the lock back).
    enum class Listing { Now, Later };
    explicit frmlogon(SessionControl& session, Listing listing = Listing::Now,
                      QWidget* parent = nullptr);
    ~frmlogon() override;

    QComboBox* cbo_Username;
    QLineEdit* txt_password;
    QPushButton* cmd_ok;
    QLabel* Image1;
    // Says that the store cannot be written; hidden while it can.
    QLabel* lbl_status;

    // Draws Image1's picture and lists the accounts.
    void fill();
    // Fills cbo_Username with every account's "logid", in account order; a
    // list that cannot be read is said, and asked for again.
    void get_names();
    // The account's personal message and sound.
    void check_message();

    void cbo_Username_Click();
    void cmd_ok_Click();

    // Escape does not close the logon screen.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refuse();
    // Shows lbl_status while the store holds back counts of time left.
    void show_store_status();

    SessionControl& session_;
    AppState& app_;
    // Lists the accounts again while a store on a server could not give
    // them.
    QTimer* refill_;
    // The names of cbo_Username: the box's own item model would hold a long
    // list in many times the memory.
    NameList* names_;
    // Why the accounts could not be listed the last time; empty when they
    // could.
    QString listing_failure_;
};

} // namespace zc
