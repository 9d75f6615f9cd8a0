#pragma once

#include "zelvdialog.h"

class QLabel;
class QVBoxLayout;

// A box in the middle of the screen over a dimmed backdrop: labels, line edits, buttons.
// Escape cancels it (result -1); Up and Down move between its widgets.
class ZelvPopupBox : public ZelvDialog
{
    Q_OBJECT

public:
    enum LabelSize { Large = 0, Medium = 1, Small = 2 };

    explicit ZelvPopupBox(ZelvMainWindow* parent, const char* name = nullptr);

    // size is a LabelSize.
    QLabel* addLabel(const QString& caption, int size = Medium, bool wrap = false);
    // Takes the widget into the box; with setAppearance it gets the box's look.
    void addWidget(QWidget* widget, bool setAppearance = true);

    // Runs the box until done() or Escape (-1). A target gets popupDone(int) in its slot.
    int ExecPopup(QObject* target = nullptr, const char* slot = nullptr);

    // A message with an OK button; true when confirmed, false when cancelled or when the main
    // window is not shown (the message then only goes to the log of the caller).
    static bool showOkPopup(ZelvMainWindow* parent, const QString& title, const QString& message);

    void Show() override;

public slots:
    void reject() override;

signals:
    void popupDone(int result);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBox();
    QFont fontOfSize(int size) const;

    QFrame* m_box;
    QVBoxLayout* m_layout;
};
