#pragma once

#include <QFrame>
#include <QPointer>

class QEventLoop;
class ZelvMainWindow;

// A modal screen over the whole main window. Theme coordinates are for 800x600; the
// multipliers scale them to the window's size.
class ZelvDialog : public QFrame
{
    Q_OBJECT

public:
    enum DialogCode { Rejected = 0, Accepted = 1, ListStart = 0x10 };

    // With setSize the dialog covers the main window and paints the theme's background.
    ZelvDialog(ZelvMainWindow* parent, const char* name = nullptr, bool setSize = true);
    ~ZelvDialog() override;

    // Shows the dialog and returns the result of done() once it is closed.
    int exec();
    int result() const { return m_result; }
    bool isRunning() const { return m_loop != nullptr; }
    // The subclass paints every pixel itself: no background fill.
    void setNoErase();

    float widthMultiplier() const { return wmult; }
    float heightMultiplier() const { return hmult; }
    ZelvMainWindow* mainWindow() const { return m_mainWindow; }

    virtual void Show();
    virtual void onMediaEvent(QEvent* event);
    virtual void deleteLater();

public slots:
    virtual void done(int result);
    virtual void AcceptItem(int item);
    virtual void accept();
    virtual void reject();

signals:
    void finished(int result);

protected:
    // Escape rejects the dialog; every other key is left to the parent.
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Focus moves among the dialog's own widgets only, never into the screens beneath.
    bool focusNextPrevChild(bool next) override;
    // A dialog closed by its window or by the user is rejected, so exec() returns.
    void closeEvent(QCloseEvent* event) override;

    float wmult = 1.0f;
    float hmult = 1.0f;

private:
    void updateBackground();
    void returnFocus();

    ZelvMainWindow* m_mainWindow;
    bool m_paintsBackground;
    bool m_backgroundPending = false;
    int m_result = Rejected;
    bool m_answered = false;
    QEventLoop* m_loop = nullptr;
    QPointer<QWidget> m_previousFocus;
};
