/*
 * Drives popup boxes, modal dialogs, themed menus and the plug-in version check as a user would,
 * by sending key presses to whichever widget has the focus. The modal calls block, so a test first
 * queues its steps with later() and then makes the call; the steps run inside the nested event
 * loop, and something queued beforehand has to end it. The tests share one main window, which
 * initTestCase sizes and activates.
 */
#include "zelvcontext.h"
#include "zelvdialog.h"
#include "zelvlineedit.h"
#include "zelvmainwindow.h"
#include "zelvpopupbox.h"
#include "zelvpushbutton.h"
#include "zelvscreenstack.h"
#include "zelvthemedmenu.h"
#include "zelvuihelper.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {
const QString kTheme = QStringLiteral(QUIVANER_SOURCE_DATA "/theme");

// Runs the steps, one per turn of the event loop, while a modal call below waits.
void later(const QList<std::function<void()>>& steps)
{
    // Delays count from this call, not from the step before: three steps fire after about 50, 100
    // and 150 ms. The timers are all started before a step runs, so whatever a step captures by
    // reference has to live until it has fired.
    int delay = 50;
    for (const auto& step : steps) {
        QTimer::singleShot(delay, qApp, step);
        delay += 50;
    }
}

// Sends the key to the focused widget rather than a named one, so a test also proves where the
// focus went. A failed check returns only from this function, not from the step that called it.
void press(int key)
{
    QWidget* target = QApplication::focusWidget();
    QVERIFY2(target, "nothing has the keyboard");
    QTest::keyClick(target, Qt::Key(key));
}

QString lastSelection;
// The data pointer must be the address of an int that lives as long as the menu may call back.
// Counter and text together show how often the menu called and with what.
void recordSelection(void* data, QString& selection)
{
    lastSelection = selection;
    ++*static_cast<int*>(data);
}

// Searches all descendants of the main window. Hidden boxes are passed over, so a popup that is
// closed but not yet deleted does not count as open.
ZelvPopupBox* openPopup()
{
    for (ZelvPopupBox* p : GetZelvMainWindow()->findChildren<ZelvPopupBox*>())
        if (p->isVisible())
            return p;
    return nullptr;
}
} // namespace

class TstZelvDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void popupEscapeGivesMinusOne();
    void popupOkGivesEditedText();
    void popupGivesFocusBack_data();
    void popupGivesFocusBack();
    void popupIsCancelledWhenTheProgramQuits();
    void dialogEscapeAndResult();
    void dialogScalesToWindow();
    void dialogKeepsFocusInside();
    void themedMenuCallsBack();
    void themedMenuWithoutTheme();
    void versionsCompatible_data();
    void versionsCompatible();
    void incompatibleVersionShowsPopup();
};

void TstZelvDialogs::initTestCase()
{
    GetZelvUI();
    ZelvMainWindow* window = GetZelvMainWindow();
    window->resize(800, 600);
    window->show();
    // QApplication::focusWidget() gives null while no window of the program is active, so the key
    // presses of the later tests depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// The edit dialog of the stream screen: a label, a line edit and an "OK" button with the focus.
struct EditPopup
{
    // Declared before edit because members are initialised in this order and edit takes popup as
    // its parent. A QPointer turns null when its object is deleted elsewhere, as in the "deleted"
    // row below; the destructor then deletes null, which does nothing.
    QPointer<ZelvPopupBox> popup;
    QPointer<ZelvLineEdit> edit;

    explicit EditPopup(const QString& text)
        : popup(new ZelvPopupBox(GetZelvMainWindow(), ""))
        , edit(new ZelvLineEdit(popup, ""))
    {
        popup->addLabel("Stream address", ZelvPopupBox::Medium, false);
        edit->setText(text);
        popup->addWidget(edit, true);
        auto* ok = new ZelvPushButton(popup);
        ok->setCheckable(false);
        ok->setText("OK");
        popup->addWidget(ok, true);
        QObject::connect(ok, &QPushButton::clicked, popup, [this] { popup->done(0); });
        ok->setFocus();
    }
    ~EditPopup() { delete popup; }
};

void TstZelvDialogs::popupEscapeGivesMinusOne()
{
    EditPopup box("http://radio.example/live");
    // The focus starts on the button and Up moves it to the line edit. The cursor stands behind
    // the text there, so "/x" is appended and "live" becomes "live/x".
    later({[] { QVERIFY(qobject_cast<QPushButton*>(QApplication::focusWidget())); },
           [] { press(Qt::Key_Up); },
           [] { QTest::keyClicks(QApplication::focusWidget(), "/x"); },
           [] { press(Qt::Key_Escape); }});
    QCOMPARE(box.popup->ExecPopup(nullptr, nullptr), -1);
    // The caller still gets what the box held.
    QCOMPARE(box.edit->text(), QString("http://radio.example/live/x"));
    QVERIFY(!box.popup->isVisible());
}

void TstZelvDialogs::popupOkGivesEditedText()
{
    EditPopup box("http://radio.example/");
    later({[] {
               // A picture of the box as the user sees it, to look at.
               const QString dir = qEnvironmentVariable("QUIVANER_SCREENSHOT_DIR", TST_SCREENSHOTS);
               QDir().mkpath(dir);
               GetZelvMainWindow()->grab().save(dir + "/popup-edit.png");
           },
           [] { press(Qt::Key_Up); },
           [] { QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget())); },
           [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_End); },
           [] { QTest::keyClicks(QApplication::focusWidget(), "jazz"); },
           [] { press(Qt::Key_Return); }, // Enter in the line moves on to the button
           [] { QVERIFY(qobject_cast<QPushButton*>(QApplication::focusWidget())); },
           [] { press(Qt::Key_Return); }});
    QCOMPARE(box.popup->ExecPopup(nullptr, nullptr), 0);
    QCOMPARE(box.edit->text(), QString("http://radio.example/jazz"));
}

// However the box ends, the keyboard is back with the screen it was opened on, though the
// caller gave a widget of the box the focus before running it.
void TstZelvDialogs::popupGivesFocusBack_data()
{
    // Only the OK button gives 0; the other four endings have to reach the caller as a cancel, -1.
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << "ok" << 0;
    QTest::newRow("escape") << "escape" << -1;
    QTest::newRow("rejected") << "reject" << -1;
    QTest::newRow("closed") << "close" << -1;
    QTest::newRow("deleted") << "delete" << -1;
}

// Two event loops are nested here. The outer step runs inside screen.exec(), builds the box and
// queues the inner steps, whose delays count from that moment: after 50 ms the button's focus is
// recorded, after 100 ms the row's ending is applied. ExecPopup then returns into the outer step,
// which notes the focus and closes the screen.
void TstZelvDialogs::popupGivesFocusBack()
{
    QFETCH(QString, end);
    QFETCH(int, result);
    ZelvDialog screen(GetZelvMainWindow(), "screen", true);
    bool buttonHadFocus = false;
    QString focusAfter;
    later({[&] {
        auto* box = new EditPopup("http://radio.example/");
        later({[&] { buttonHadFocus = qobject_cast<QPushButton*>(QApplication::focusWidget()); },
               [&, box] {
                   if (end == "ok")
                       press(Qt::Key_Return);
                   else if (end == "escape")
                       press(Qt::Key_Escape);
                   else if (end == "reject")
                       box->popup->reject();
                   else if (end == "close")
                       box->popup->close();
                   else
                       box->popup->deleteLater();
               }});
        // In the "deleted" row the popup is destroyed while ExecPopup still runs on it, so that
        // call has to return -1 without touching its own object afterwards.
        QCOMPARE(box->popup->ExecPopup(nullptr, nullptr), result);
        QWidget* focus = QApplication::focusWidget();
        focusAfter = focus ? QString::fromLatin1(focus->metaObject()->className()) + ' ' + focus->objectName() : "nobody";
        delete box;
        screen.done(0);
    }});
    screen.exec();
    QVERIFY(buttonHadFocus);
    QCOMPARE(focusAfter, QString("ZelvDialog screen"));
}

// A shutdown while the box waits is no "OK": the caller must not go on with the text.
void TstZelvDialogs::popupIsCancelledWhenTheProgramQuits()
{
    EditPopup box("http://radio.example/");
    // Neither the 0 of OK nor the -1 of a cancel, so the -1 checked below can only come from
    // ExecPopup.
    int result = 1;
    // Fires once exec() below has started, so the box waits in a loop nested in the application's
    // own. The exit() at 200 ms ends both loops, and ExecPopup returns before exec() does, which
    // sets result in time for the check.
    QTimer::singleShot(0, qApp, [&] { result = box.popup->ExecPopup(nullptr, nullptr); });
    QTimer::singleShot(200, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QCOMPARE(result, -1);
    QVERIFY(!box.popup->isVisible());
}

void TstZelvDialogs::dialogEscapeAndResult()
{
    ZelvDialog dialog(GetZelvMainWindow(), "stream", true);
    later({[&dialog] { QCOMPARE(QApplication::focusWidget(), &dialog); },
           [] { press(Qt::Key_Escape); }});
    QCOMPARE(dialog.exec(), int(ZelvDialog::Rejected));

    // The item index comes back offset by ListStart, so a caller subtracts ListStart to get the 2
    // again.
    QTimer::singleShot(50, &dialog, [&dialog] { dialog.AcceptItem(2); });
    QCOMPARE(dialog.exec(), ZelvDialog::ListStart + 2);

    // Keys other than Escape are left to the dialog's owner.
    later({[] { press(Qt::Key_Up); }, [] { press(Qt::Key_P); },
           [&dialog] { QVERIFY(dialog.isVisible()); dialog.accept(); }});
    QCOMPARE(dialog.exec(), int(ZelvDialog::Accepted));
}

void TstZelvDialogs::dialogScalesToWindow()
{
    ZelvMainWindow big;
    big.resize(1920, 1080);
    ZelvDialog dialog(&big, "big", true);
    QCOMPARE(dialog.geometry(), QRect(0, 0, 1920, 1080));
    // The multipliers relate the window to a base of 800 by 600: 1920 / 800 = 2.4 and 1080 / 600 =
    // 1.8. QCOMPARE allows floats a small rounding difference.
    QCOMPARE(dialog.widthMultiplier(), 2.4f);
    QCOMPARE(dialog.heightMultiplier(), 1.8f);
    // The theme's background is what the dialog paints beneath its content, once it shows.
    big.show();
    dialog.show();
    const QImage background = dialog.palette().brush(QPalette::Window).texture().toImage();
    QCOMPARE(background.size(), QSize(1920, 1080));
    // One point near the top and one near the bottom of the same column differ, so the background
    // cannot be a single flat colour.
    QVERIFY(background.pixelColor(10, 10) != background.pixelColor(10, 1070));
}

void TstZelvDialogs::dialogKeepsFocusInside()
{
    // A screen beneath with a focusable field must never get the keyboard.
    auto* beneath = new ZelvLineEdit(GetZelvMainWindow(), "beneath");
    beneath->show();
    ZelvDialog dialog(GetZelvMainWindow(), "fields", true);
    auto* first = new ZelvLineEdit(&dialog, "first");
    auto* second = new ZelvLineEdit(&dialog, "second");
    first->setGeometry(10, 10, 100, 30);
    second->setGeometry(10, 50, 100, 30);
    first->setFocus();
    QStringList seen;
    // Each step notes the focus before its own key acts. Tab goes from "first" to "second", the
    // next Tab wraps to "first", and Backtab wraps back to "second"; "beneath" in the list would
    // mean that the focus had left the dialog.
    later({[&] { seen << QApplication::focusWidget()->objectName(); press(Qt::Key_Tab); },
           [&] { seen << QApplication::focusWidget()->objectName(); press(Qt::Key_Tab); },
           [&] { seen << QApplication::focusWidget()->objectName(); press(Qt::Key_Backtab); },
           [&] { seen << QApplication::focusWidget()->objectName(); dialog.reject(); }});
    dialog.exec();
    QCOMPARE(seen, (QStringList{"first", "second", "first", "second"}));
    delete beneath;
}

void TstZelvDialogs::themedMenuCallsBack()
{
    ZelvScreenStack* stack = GetZelvMainWindow()->GetMainStack();
    QCOMPARE(stack->TotalScreens(), 0);
    // A QPointer, because the stack deletes the menu after Escape and the test has to see that
    // happen.
    QPointer<ZelvThemedMenu> menu =
        new ZelvThemedMenu(kTheme, "streamconfigmenu.xml", stack, "stream menu", false, nullptr);
    int calls = 0;
    menu->setCallback(recordSelection, &calls);
    menu->setKillable();
    QVERIFY(menu->foundTheme());
    QCOMPARE(menu->count(), 2);
    QCOMPARE(menu->entryAction(0), QString("stream_config"));
    stack->AddScreen(menu, true);
    QCOMPARE(stack->GetTopScreen(), menu.data());
    // The focus may arrive only after some events have been handled, so this check is retried
    // until it holds; the key presses below need the menu to have it.
    QTRY_COMPARE(QApplication::focusWidget(), menu.data());

    // The menu starts on entry 0, so Down reaches entry 1, storage_config.
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    QCOMPARE(calls, 1);
    QCOMPARE(lastSelection, QString("storage_config"));
    press(Qt::Key_Down); // wraps round to the first entry
    press(Qt::Key_Space);
    QCOMPARE(calls, 2);
    QCOMPARE(lastSelection, QString("stream_config"));
    press(Qt::Key_Up);
    QCOMPARE(menu->currentIndex(), 1);

    // Escape closes a killable menu; the stack deletes it.
    press(Qt::Key_Escape);
    QCOMPARE(stack->TotalScreens(), 0);
    QTRY_VERIFY(menu.isNull());
    QCOMPARE(calls, 2);
}

void TstZelvDialogs::themedMenuWithoutTheme()
{
    ZelvScreenStack* stack = GetZelvMainWindow()->GetMainStack();
    {
        // This menu and the one below are local objects that are never passed to AddScreen, so the
        // end of the scope destroys them. The last check shows that construction alone puts no
        // screen on the stack.
        ZelvThemedMenu menu(kTheme, "nosuchmenu.xml", stack, "menu", false, nullptr);
        QVERIFY(!menu.foundTheme());
    }
    // A menu file without the theme's menu look is no theme either.
    QTemporaryDir dir;
    QVERIFY(QFile::copy(kTheme + "/streamconfigmenu.xml", dir.filePath("streamconfigmenu.xml")));
    {
        ZelvThemedMenu menu(dir.path(), "streamconfigmenu.xml", stack, "menu", false, nullptr);
        QVERIFY(!menu.foundTheme());
        // The entries are read even so: foundTheme() being false does not mean that the menu is
        // empty.
        QCOMPARE(menu.count(), 2);
    }
    QCOMPARE(stack->TotalScreens(), 0);
}

// The first two dot-separated parts decide; both must be there and match as whole parts. "0.24.1"
// fits "0.24.7-beta", while "0.245.1" does not fit "0.24.x", though both begin with the same four
// characters.
void TstZelvDialogs::versionsCompatible_data()
{
    QTest::addColumn<QString>("lib");
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<bool>("compatible");
    QTest::newRow("stream plug-in") << ZelvContext::libraryVersion() << "0.24.20110505-1" << true;
    QTest::newRow("same two parts") << "0.24" << "0.24" << true;
    QTest::newRow("third part differs") << "0.24.1" << "0.24.7-beta" << true;
    QTest::newRow("minor differs") << "0.24.x" << "0.25.1" << false;
    QTest::newRow("major differs") << "1.24.x" << "0.24.1" << false;
    QTest::newRow("prefix is not equal") << "0.24.x" << "0.245.1" << false;
    QTest::newRow("one part only") << "0.24.x" << "0" << false;
    QTest::newRow("empty host") << "" << "0.24.1" << false;
    QTest::newRow("empty plug-in") << "0.24.x" << "" << false;
}

void TstZelvDialogs::versionsCompatible()
{
    QFETCH(QString, lib);
    QFETCH(QString, plugin);
    QFETCH(bool, compatible);
    QCOMPARE(ZelvContext::versionsCompatible(lib, plugin), compatible);
}

void TstZelvDialogs::incompatibleVersionShowsPopup()
{
    QVERIFY(gContext->TestPopupVersion("quivaner", "0.24.x", "0.24.20110505-1"));
    QVERIFY(!openPopup());

    QString shown;
    // TestPopupVersion blocks until the popup is answered, so the label texts have to be collected
    // in the first step, before Return in the second closes the box.
    later({[&shown] {
               ZelvPopupBox* popup = openPopup();
               QVERIFY(popup);
               for (QLabel* l : popup->findChildren<QLabel*>())
                   shown += l->text() + "\n";
           },
           [] { press(Qt::Key_Return); }});
    QVERIFY(!gContext->TestPopupVersion("quivaner", "0.24.x", "0.23.5"));
    QVERIFY(shown.contains("quivaner"));
    QVERIFY(shown.contains("0.23.5"));
    QVERIFY(shown.contains("0.24.x"));
    QTRY_VERIFY(!openPopup());

    // Without a window on the screen nobody could answer: the test fails at once.
    GetZelvMainWindow()->hide();
    QVERIFY(!gContext->TestPopupVersion("quivaner", "0.24.x", "0.23.5"));
    GetZelvMainWindow()->show();
    QVERIFY(QTest::qWaitForWindowActive(GetZelvMainWindow()));
}

QTEST_MAIN(TstZelvDialogs)
#include "tst_zelvdialogs.moc"
