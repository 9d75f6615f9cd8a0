/*
 * Checks how key names written as text become key codes, how a key press becomes a list of action
 * names for a context, and how registered jumps run. The _data functions supply the cases as rows,
 * and the slot of the same name runs once for each row. The translation test builds a fresh window
 * every time, so its bindings stay out of other cases, while the jump test needs the shared window
 * because countingJump starts its nested jump there.
 */
#include "zelvkeybindings.h"
#include "zelvmainwindow.h"

#include <QKeyEvent>
#include <QtTest>

namespace {
// Reduces each sequence to its first key combination as one integer, modifiers included, so the
// lists compare as plain numbers and Ctrl+S differs from S.
QList<int> codes(const QList<QKeySequence>& keys)
{
    QList<int> list;
    for (const QKeySequence& k : keys)
        list << k[0].toCombined();
    return list;
}

int jumpRuns = 0;
// Starts as true, so false after a jump proves that the nested attempt was made and refused.
bool nestedJumpStarted = true;

// The name has to match the one that jumps() registers. If JumpTo did not refuse a jump that is
// already running, this function would call itself without end.
void countingJump()
{
    ++jumpRuns;
    // A jump that tries to start itself again while it runs.
    nestedJumpStarted = GetZelvMainWindow()->JumpTo(QStringLiteral("Counting"));
}
} // namespace

class TstZelvKeys : public QObject
{
    Q_OBJECT

private slots:
    void parseKeyList_data();
    void parseKeyList();
    void unknownKeysAreReported();
    void translate_data();
    void translate();
    void jumps();
};

// A comma both separates names and is a key itself: where a name is due it is the key, after a
// name it separates. So "<,," reads as "<", a separator and the comma key, and "A,,,B" as A,
// separator, comma, separator, B. A separator at the end, as in "P,", adds nothing.
void TstZelvKeys::parseKeyList_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QList<int>>("expected");

    // The plug-in's sixteen default lists.
    QTest::newRow("PAUSE") << "P" << QList<int>{Qt::Key_P};
    QTest::newRow("VOLDN") << "[,{,F10" << QList<int>{Qt::Key_BracketLeft, Qt::Key_BraceLeft, Qt::Key_F10};
    QTest::newRow("VOLUP") << "],},F11" << QList<int>{Qt::Key_BracketRight, Qt::Key_BraceRight, Qt::Key_F11};
    QTest::newRow("AVINC") << "-" << QList<int>{Qt::Key_Minus};
    QTest::newRow("AVDEC") << "+" << QList<int>{Qt::Key_Plus};
    QTest::newRow("MUTE") << "|,\\,F9" << QList<int>{Qt::Key_Bar, Qt::Key_Backslash, Qt::Key_F9};
    QTest::newRow("END") << "O,End" << QList<int>{Qt::Key_O, Qt::Key_End};
    QTest::newRow("FULLSCREEN") << "F" << QList<int>{Qt::Key_F};
    QTest::newRow("FORWARD") << ">,." << QList<int>{Qt::Key_Greater, Qt::Key_Period};
    QTest::newRow("REWIND") << "<,," << QList<int>{Qt::Key_Less, Qt::Key_Comma};
    QTest::newRow("MARK") << "M" << QList<int>{Qt::Key_M};
    QTest::newRow("STOREMARKED") << "Y" << QList<int>{Qt::Key_Y};
    QTest::newRow("INSPECT") << "I" << QList<int>{Qt::Key_I};
    QTest::newRow("SPEECH") << "S" << QList<int>{Qt::Key_S};
    QTest::newRow("EDITITEM") << "E" << QList<int>{Qt::Key_E};
    QTest::newRow("CONFIG") << "C" << QList<int>{Qt::Key_C};

    // Commas and spacing elsewhere in a list.
    QTest::newRow("comma first") << ",,<" << QList<int>{Qt::Key_Comma, Qt::Key_Less};
    QTest::newRow("comma alone") << "," << QList<int>{Qt::Key_Comma};
    QTest::newRow("comma between") << "A,,,B" << QList<int>{Qt::Key_A, Qt::Key_Comma, Qt::Key_B};
    QTest::newRow("blanks around names") << "O, End" << QList<int>{Qt::Key_O, Qt::Key_End};
    QTest::newRow("lower-case letter") << "p" << QList<int>{Qt::Key_P};
    QTest::newRow("modifier") << "Ctrl+S" << QList<int>{(Qt::CTRL | Qt::Key_S).toCombined()};
    QTest::newRow("empty") << "" << QList<int>{};
    QTest::newRow("trailing separator") << "P," << QList<int>{Qt::Key_P};
}

void TstZelvKeys::parseKeyList()
{
    QFETCH(QString, keys);
    QFETCH(QList<int>, expected);
    QStringList unknown;
    QCOMPARE(codes(ZelvKeyBindings::parseKeyList(keys, &unknown)), expected);
    QVERIFY(unknown.isEmpty());
}

void TstZelvKeys::unknownKeysAreReported()
{
    // An unknown name does not stop the parsing: P and F2 are kept in their order, and only the
    // name between them lands in the second list.
    QStringList unknown;
    QCOMPARE(codes(ZelvKeyBindings::parseKeyList(QStringLiteral("P,NoSuchKey,F2"), &unknown)),
             (QList<int>{Qt::Key_P, Qt::Key_F2}));
    QCOMPARE(unknown, QStringList{QStringLiteral("NoSuchKey")});
}

// Actions bound in the given context come first, then the global ones, which the window has
// without translate() registering them. Return in "Stream" gives PLAYNOW and then SELECT; in
// "Menu", where PLAYNOW is not bound, only SELECT is left. A name found in both, such as ESCAPE,
// is listed once.
void TstZelvKeys::translate_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("expected");

    const int none = Qt::NoModifier;
    QTest::newRow("context key") << "Stream" << int(Qt::Key_P) << none << QStringList{"PAUSE"};
    QTest::newRow("global key") << "Stream" << int(Qt::Key_Up) << none << QStringList{"UP"};
    QTest::newRow("context before global") << "Stream" << int(Qt::Key_Return) << none
                                           << QStringList{"PLAYNOW", "SELECT"};
    QTest::newRow("same key twice in context") << "Stream" << int(Qt::Key_Down) << none
                                               << QStringList{"SCROLL", "DOWN"};
    QTest::newRow("no repeat of a global name") << "Stream" << int(Qt::Key_Escape) << none
                                                << QStringList{"ESCAPE"};
    // Shift is already part of the symbol "{", and the keypad flag only tells where a key sits, so
    // neither prevents a match. Ctrl does, as the last row shows.
    QTest::newRow("shifted symbol") << "Stream" << int(Qt::Key_BraceLeft) << int(Qt::ShiftModifier)
                                    << QStringList{"VOLDN"};
    QTest::newRow("keypad plus") << "Stream" << int(Qt::Key_Plus) << int(Qt::KeypadModifier)
                                 << QStringList{"AVDEC"};
    QTest::newRow("comma") << "Stream" << int(Qt::Key_Comma) << none << QStringList{"REWIND"};
    QTest::newRow("minus") << "Stream" << int(Qt::Key_Minus) << none << QStringList{"AVINC"};
    QTest::newRow("other context") << "Menu" << int(Qt::Key_P) << none << QStringList{};
    QTest::newRow("other context, global key") << "Menu" << int(Qt::Key_Return) << none
                                               << QStringList{"SELECT"};
    QTest::newRow("enter") << "Menu" << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
                           << QStringList{"SELECT"};
    QTest::newRow("unbound") << "Stream" << int(Qt::Key_F12) << none << QStringList{};
    QTest::newRow("ctrl is not plain") << "Stream" << int(Qt::Key_P) << int(Qt::ControlModifier)
                                       << QStringList{};
}

void TstZelvKeys::translate()
{
    QFETCH(QString, context);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, expected);

    ZelvMainWindow window;
    window.RegisterKey("Stream", "PAUSE", "Pause stream", "P");
    window.RegisterKey("Stream", "VOLDN", "Volume down", "[,{,F10");
    window.RegisterKey("Stream", "AVINC", "Delay video", "-");
    window.RegisterKey("Stream", "AVDEC", "Delay audio", "+");
    window.RegisterKey("Stream", "REWIND", "rewind", "<,,");
    window.RegisterKey("Stream", "PLAYNOW", "play at once", "Return");
    window.RegisterKey("Stream", "SCROLL", "scroll", "Down");
    window.RegisterKey("Stream", "ESCAPE", "leave", "Esc");

    QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    // The leftover entry shows that the call replaces the list instead of adding to it, also when
    // no action matches and it returns false.
    QStringList actions{"stale"};
    QCOMPARE(window.TranslateKeyPress(context, &event, actions, true), !expected.isEmpty());
    QCOMPARE(actions, expected);
}

void TstZelvKeys::jumps()
{
    ZelvMainWindow* window = GetZelvMainWindow();
    window->RegisterJump("Counting", "counts its runs", "F5", countingJump, true, QString());
    QCOMPARE(window->jumpDestinations(), QStringList{"Counting"});

    jumpRuns = 0;
    QVERIFY(window->JumpTo("Counting"));
    QCOMPARE(jumpRuns, 1);
    QVERIFY(!nestedJumpStarted);
    QVERIFY(!window->JumpTo("Nowhere"));

    // The jump's key runs it when jumps are allowed, and is an unknown key otherwise.
    QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
    QStringList actions;
    // A jump key counts as handled: the call returns true with an empty action list, so a caller
    // must go by the return value and not by the list to tell whether a key was used.
    QVERIFY(window->TranslateKeyPress("Stream", &f5, actions, true));
    QCOMPARE(jumpRuns, 2);
    QVERIFY(actions.isEmpty());
    QVERIFY(!window->TranslateKeyPress("Stream", &f5, actions, false));
    QCOMPARE(jumpRuns, 2);
}

QTEST_MAIN(TstZelvKeys)
#include "tst_zelvkeys.moc"
