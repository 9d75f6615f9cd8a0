#pragma once

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "zelvmainwindow.h"
#include "zelvpopupbox.h"

// Answers the popups of a settings dialog with key presses, one step for each popup in turn:
//   "pick:TEXT"  Up and Down until the entry that starts with TEXT has the cursor, then Enter
//   "type:TEXT"  TEXT typed over the default, Enter (on to OK), Enter
//   "enter"      Enter where the cursor starts
//   "escape"     Escape
//   "shot:NAME"  a picture of the window with the popup, NAME.png in the screenshot folder;
//                the next step answers the same popup
// It keeps what each popup said and offered, for the checks.
class PopupDriver : public QObject
{
public:
    explicit PopupDriver(const QStringList& steps)
        : m_steps(steps)
    {
        connect(&m_timer, &QTimer::timeout, this, &PopupDriver::poll);
        m_timer.start(10);
    }

    bool finished() const { return m_steps.isEmpty(); }
    QStringList remaining() const { return m_steps; }
    // One line per popup: its caption, then its buttons.
    QStringList seen;
    QStringList failures;

private:
    static ZelvPopupBox* shownPopup()
    {
        for (ZelvPopupBox* box : GetZelvMainWindow()->findChildren<ZelvPopupBox*>()) {
            if (box->isVisible())
                return box;
        }
        return nullptr;
    }

    void poll()
    {
        ZelvPopupBox* box = shownPopup();
        // A step that left its popup open would wait for ever: fail instead of hanging.
        if (box && box == m_answered && ++m_stalled > 500) {
            failures << QStringLiteral("the popup stayed open: ") + seen.value(seen.size() - 1);
            m_stalled = 0;
            box->reject();
            return;
        }
        if (!box || box == m_answered || m_steps.isEmpty())
            return;
        m_stalled = 0;
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !box->isAncestorOf(focus))
            return; // not ready for keys yet
        m_answered = box;
        QString step = m_steps.takeFirst();
        if (step.startsWith(QLatin1String("shot:"))) {
            const QString dir = qEnvironmentVariable("QUIVANER_SCREENSHOT_DIR", QUIVANER_BINARY_DIR "/screenshots");
            QDir().mkpath(dir);
            GetZelvMainWindow()->grab().save(dir + QLatin1Char('/') + step.mid(5) + QStringLiteral(".png"));
            step = m_steps.isEmpty() ? QStringLiteral("escape") : m_steps.takeFirst();
        }
        QStringList line;
        for (QLabel* label : box->findChildren<QLabel*>())
            line << label->text();
        QListWidget* list = box->findChild<QListWidget*>();
        for (int i = 0; list && i < list->count(); ++i)
            line << list->item(i)->text();
        const QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
        for (QPushButton* button : buttons)
            line << button->text();
        seen << line.join(QLatin1Char('|'));

        if (step == QLatin1String("escape")) {
            QTest::keyClick(focus, Qt::Key_Escape);
        } else if (step == QLatin1String("enter")) {
            QTest::keyClick(focus, Qt::Key_Return);
        } else if (step.startsWith(QLatin1String("pick:"))) {
            const QString text = step.mid(5);
            auto current = [list] { return list && list->currentItem() ? list->currentItem()->text() : QString(); };
            // Up to the top, as a remote has no Home key, then down to the entry.
            for (int i = 0; list && i < list->count() && list->currentRow() > 0 && !current().startsWith(text); ++i)
                QTest::keyClick(list, Qt::Key_Up);
            for (int i = 0; list && i < list->count() && !current().startsWith(text); ++i)
                QTest::keyClick(list, Qt::Key_Down);
            if (!list || !current().startsWith(text) || QApplication::focusWidget() != list) {
                failures << QStringLiteral("no choice \"%1\" in: %2").arg(text, seen.last());
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                return;
            }
            QTest::keyClick(list, Qt::Key_Return);
        } else if (step.startsWith(QLatin1String("type:"))) {
            auto* edit = qobject_cast<QLineEdit*>(focus);
            if (!edit) {
                failures << QStringLiteral("no edit box in: ") + seen.last();
                QTest::keyClick(focus, Qt::Key_Escape);
                return;
            }
            edit->selectAll();
            const QString text = step.mid(5);
            if (text.isEmpty())
                QTest::keyClick(edit, Qt::Key_Delete);
            else
                QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
            if (box->isVisible())
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
    }

    QStringList m_steps;
    QTimer m_timer;
    QPointer<ZelvPopupBox> m_answered;
    int m_stalled = 0;
};
