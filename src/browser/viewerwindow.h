#pragma once

#include <QWidget>

class QTextEdit;

// A read-only text window for the meta data texts of a stream; Q, Escape or End close it and
// hand the focus back to the widget it was opened over.
class ViewerWindow : public QWidget
{
    Q_OBJECT

public:
    ViewerWindow(QWidget *parent, const char *name, Qt::WindowFlags flags = {});

    void setContent(QString &text);
    // Made on first use: building a text view loads the font configuration, which can wait
    // until the first text is shown.
    QTextEdit *getTextView();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static bool isCloseKey(int key);

    QTextEdit *textView = nullptr;
    QWidget *returnFocus = nullptr; // borrowed: the parent
};
