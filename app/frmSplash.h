// The splash window: the product picture with a notice strip and the maker's link. Its timer hands
// over to the main window after 1.5 s and closes the splash after 2.0 s.
#pragma once

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

namespace Ui {
class frmSplash;
}

class frmSplash : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds TickInterval{ 100 };
    static constexpr int ShowMainTick = 15;
    static constexpr int CloseTick = 20;

    // showMainWindow loads and shows the main window; it is called at the hand-over tick.
    explicit frmSplash(std::function<void()> showMainWindow, QWidget *parent = nullptr);
    ~frmSplash() override;

    // Whether the timer may run when the splash becomes active. Set by the start-up, cleared when
    // the splash hands over to the main window.
    void SetAutoRun(bool autoRun) { m_autoRun = autoRun; }
    bool AutoRun() const { return m_autoRun; }

    int SplashTicks() const { return m_splashTicks; }
    QTimer &Timer1() { return m_timer1; }

public slots:
    void Form_Activate();
    void Form_Click();
    void Timer1_Timer();
    void labURL_Click();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void Form_Load();
    void setLinkColour(const QColor &colour);

    Ui::frmSplash *m_ui;
    std::function<void()> m_showMainWindow;
    QPixmap m_picture;
    QTimer m_timer1;
    int m_splashTicks = 0;
    bool m_autoRun = false;
    bool m_handingOver = false; // inside the hand-over to the main window
    bool m_centred = false;
};
