#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace zc {

struct AppState;

// The settings window's "General", "Time Outs" and "Logging" tabs: the
// global values, how they are loaded (or written the first time), what
// Apply writes, and the rules that keep the controls' enabled states and the
// Apply button in step with the edits.
class SettingsPages : public QObject {
    Q_OBJECT
public:
    // cmd_apply is the settings window's Apply button (its enabled state marks
    // unsaved edits); mnu_mcreate the tray menu's "Create Account".
    SettingsPages(AppState& app, QPushButton& cmd_apply, QAction& mnu_mcreate,
                  QObject* parent = nullptr);

    QWidget* general() const { return general_; }
    QWidget* timeOuts() const { return timeOuts_; }
    QWidget* logging() const { return logging_; }

    // Loads the stored global values into the controls; when a read that
    // succeeded found none ever written, writes the first-run values and
    // loads those. False, and said, when the values cannot be read: the
    // controls are left as they are.
    bool get_settings();
    // Writes today's date in each date form as the captions of the options.
    void set_dates();
    // Selects date option 1..4 as a click would.
    void select_date_option(int index);
    // Writes every global value and the start-up entry, then disables Apply.
    // False when the store could not be written (the user has been told).
    bool cmd_apply_Click();

    int remembered_date_option() const { return dateOption_; }

private:
    void buildGeneral();
    void buildTimeOuts();
    void buildLogging();
    void enableApply();
    // The log files that lost lines, under the Logging tab's controls;
    // hidden while there are none.
    void show_log_failures();
    // Fills the controls from read(value name), in the order that lets each
    // switch enable its dependent controls.
    void loadControls(const std::function<QString(const QString&)>& read);

    void chk_running_Changed();
    void txt_ttimeout_Change();
    void chk_message_Changed();
    void chk_wavfle_Changed();
    void chk_glog_Changed();
    void cmd_lbrowse_Click();
    void cmd_wavbrows_Click();
    void cmd_viewlog_Click();
    void cmd_playwav_Click();

    AppState& app_;
    QPushButton& cmd_apply_;
    QAction& mnu_mcreate_;
    QWidget* general_ = nullptr;
    QWidget* timeOuts_ = nullptr;
    QWidget* logging_ = nullptr;

    QLabel* lbl_logfailures_ = nullptr;
    QCheckBox* chk_autorun_ = nullptr;
    QCheckBox* chk_running_ = nullptr;
    QLineEdit* txt_ttimeout_ = nullptr;
    QPlainTextEdit* txt_Runningout_ = nullptr;
    QComboBox* cmd_Timeout_ = nullptr;
    QCheckBox* chk_message_ = nullptr;
    QPlainTextEdit* txt_message_ = nullptr;
    QCheckBox* chk_wavfle_ = nullptr;
    QLineEdit* txt_wavfilename_ = nullptr;
    QPushButton* cmd_wavbrows_ = nullptr;
    QPushButton* cmd_playwav_ = nullptr;
    QCheckBox* chk_glog_ = nullptr;
    QLineEdit* txt_Logfile_ = nullptr;
    QPushButton* cmd_lbrowse_ = nullptr;
    QPushButton* cmd_viewlog_ = nullptr;
    QCheckBox* chk_lio_ = nullptr;
    QCheckBox* chk_Timeouts_ = nullptr;
    std::array<QRadioButton*, 4> opt_date1_{};
    int dateOption_ = 4;
};

} // namespace zc
