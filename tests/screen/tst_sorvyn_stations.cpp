/*
 * Runs the stream screen as a user would: a test installs a list file, builds the screen on the
 * shared main window, sends keys, then compares the messages, rows, cursor position and list file
 * with expected values. The expected file is made from the same kind of record lists that filled
 * it, so a test edits a copy of the starting records and has it turned into bytes. Edit boxes are
 * answered by a timer from a queue, which has to be filled before the key that opens the box.
 * Saves that finish later are waited for through the status message. After a test the screen, the
 * queue and the settings are cleared, so the next one starts from the same state.
 */
#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QTreeWidget>

#include <functional>
#include <memory>

#include "../harvester/harvestertestenv.h"
#include "screentestenv.h"
#include "browser/streambrowser.h"
#include "layerset.h"
#include "config/storageconfig.h"
#include "screen/sorvyn.h"
#include "speech/speaker.h"
#include "storage/playlistfile.h"
#include "storage/settings.h"
#include "tree/streamitem.h"
#include "uitexttype.h"
#include "xmlparse.h"
#include "zelvlineedit.h"
#include "zelvmainwindow.h"
#include "zelvpopupbox.h"
#include "zelvpushbutton.h"

namespace {
// Fields are folder, name, address, description and handler, in that order. Neighbouring records
// with the same first field form one folder, so this list gives Jazz with three stations, then
// News and Rock with one each. Several tests rely on these positions, such as index 3 for
// News/World.
const QList<QStringList> threeFolders{
    {"Jazz", "Blue", "http://h/blue", "Blue notes", ""},
    {"Jazz", "Cool", "http://h/cool", "", "pls"},
    {"Jazz", "Hot", "http://h/hot", "", ""},
    {"News", "World", "http://h/world", "", ""},
    {"Rock", "Loud", "http://h/loud", "", ""},
};

QString listPath()
{
    return ScreenTestEnv::userDir() + QStringLiteral("/streams.res");
}

// A file that can't be opened gives a marker text and not an empty array, so a lost list can't be
// taken for an empty one in a comparison.
QByteArray readList()
{
    QFile f(listPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

// The station form and its commands, driven by key presses through the stream screen; the
// list file is checked byte for byte after each.
class TestSorvynStations : public QObject
{
    Q_OBJECT

    QTemporaryDir shared;
    std::unique_ptr<Sorvyn> screen;
    // The first label of each answered edit box, in order of appearance; tests compare it to prove
    // that the expected box was the one that opened.
    QStringList popupLabels;

    // The list file and the theme have to be in place before the screen is built, because the
    // screen reads the list when it starts. A false return means the files could not be installed
    // and no new screen was made, so callers wrap the call in QVERIFY.
    bool open(const QList<QStringList> &records)
    {
        if (!ScreenTestEnv::installUserFiles(records))
            return false;
        ScreenTestEnv::useTheme(ScreenTestEnv::themeDir());
        screen = std::make_unique<Sorvyn>(GetZelvMainWindow(), "stream");
        screen->Show();
        // Qt reports a focus widget just for the active window, and the popup answers are typed
        // into QApplication::focusWidget(), so the window is activated before the screen takes the
        // focus.
        QApplication::setActiveWindow(GetZelvMainWindow());
        screen->setFocus();
        return true;
    }

    // Sends the keys straight to the screen, whatever has the focus. Keys meant for an edit box or
    // a dialog go through the focus widget instead.
    void key(Qt::Key k, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QTest::keyClick(screen.get(), k);
    }

    // The next edit boxes, in turn, get these texts typed over their defaults and Enter.
    void answerPopup(const QString &text, bool escape = false)
    {
        // Must run before the key press that opens the box: the tests check the result right after
        // that key, so the box has to be answered while the key press is still being handled.
        // Calling this twice queues answers for two boxes in a row, as the import of a playlist
        // needs.
        answers.append({text, escape});
        // One timer serves the whole queue; while it runs, a further answer just joins the end.
        if (answerTimer)
            return;
        answerTimer = new QTimer(this);
        answerTimer->setInterval(20);
        connect(answerTimer, &QTimer::timeout, this, [this] {
            ZelvPopupBox *popup = screen ? screen->getPopup() : nullptr;
            // Ticks pass without effect until a visible box shows that has not been answered yet.
            // Without the comparison with answered, a box still on its way out could swallow the
            // answer meant for the next one.
            if (!popup || !popup->isVisible() || popup == answered || answers.isEmpty())
                return;
            answered = popup;
            const auto [text, escape] = answers.takeFirst();
            // The timer is given up before any key is typed, since those keys can lead to more
            // event handling. It is running this very lambda, so it is deleted later and not at
            // once; the cleared pointer lets the next answerPopup() start a new timer.
            if (answers.isEmpty()) {
                answerTimer->deleteLater();
                answerTimer = nullptr;
            }
            if (auto *label = popup->findChildren<QLabel *>().value(0))
                popupLabels << label->text();
            QWidget *edit = QApplication::focusWidget();
            if (escape) {
                QTest::keyClick(edit, Qt::Key_Escape);
                return;
            }
            screen->getLineEdit()->selectAll();
            // Typing an empty text would send no keys and leave the default standing, so the
            // selected default is removed with Delete.
            if (text.isEmpty())
                QTest::keyClick(edit, Qt::Key_Delete);
            else
                QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
            // If Return in the edit field did not close the box, whichever widget now has the
            // focus gets a second Return to confirm it.
            if (screen->getPopup() == popup)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        answerTimer->start();
    }
    // Answers still to be given, first in first out: the text, and whether to press Escape in
    // place of typing it.
    QList<QPair<QString, bool>> answers;
    QPointer<QTimer> answerTimer;
    // The box answered last. A QPointer turns null when the box is destroyed, so a new box that
    // happens to get the same address still counts as unanswered.
    QPointer<ZelvPopupBox> answered;

    // Reads up to 30 rows as shown and cuts the first character from each, the column before the
    // text. Marks are therefore not visible here; a test that cares about them reads the list
    // directly.
    QStringList rows() const
    {
        QStringList lines;
        bool top = false;
        bool bottom = false;
        screen->getBrowser()->getDisplayItemList(30, lines, top, bottom);
        for (QString &line : lines)
            line.remove(0, 1);
        return lines;
    }
    // The cursor position as "folder/name", for example "Jazz/Cool", or an empty string when there
    // is no current station.
    QString selected() const
    {
        StreamItem *item = screen->getBrowser()->getCurrentStreamItem();
        return item ? item->getFolderName() + "/" + item->getName() : QString();
    }
    QString message() const
    {
        auto *field = qobject_cast<UITextType *>(screen->getTheme()->GetSet("status_panel")->GetType("message"));
        return field ? field->GetText() : QString();
    }
    QString title() const
    {
        auto *field = qobject_cast<UITextType *>(screen->getTheme()->GetSet("browse_panel")->GetType("browse_title"));
        return field ? field->GetText() : QString();
    }
    // Down to the form row that reads text, from the top.
    void goToRow(const QString &text)
    {
        // Thirty presses match the 30 rows that rows() can return and bring the cursor to the
        // first row, so the index of the text equals the number of Down presses: "save" at index 5
        // takes five. Form rows contain their values, so after an edit the row must be looked up
        // by its new text.
        key(Qt::Key_Up, 30);
        const int at = int(rows().indexOf(text));
        // A failed check in a helper leaves just the helper, not the test that called it. The row
        // texts are printed to show what was on screen.
        QVERIFY2(at >= 0, qPrintable(rows().join(" | ")));
        key(Qt::Key_Down, at);
    }

    // Enter on each form row of steps, a "=TEXT" after a row answering its popup; a save that
    // runs beside the keys is waited for and reported in savedBeside.
    void walkForm(const QStringList &steps, bool &savedBeside)
    {
        // With the steps "new folder", "=Talk", "name: ", "=Chat", the first round goes to "new
        // folder", queues "Talk" without its equals sign, skips that entry and presses Return; the
        // second round does the same for the name.
        for (int i = 0; i < steps.size(); ++i) {
            goToRow(steps[i]);
            if (i + 1 < steps.size() && steps[i + 1].startsWith('=')) {
                answerPopup(steps[i + 1].mid(1));
                ++i;
            }
            key(Qt::Key_Return);
            // If the save is already finished when the key press returns, the message has moved on
            // and nothing is waited for. Otherwise the next step has to wait, as a change during a
            // running save may be refused. The flag is never set back to false here, so the caller
            // starts it at false.
            if (message() == QLatin1String("Saving the stream list")) {
                savedBeside = true;
                QTRY_COMPARE(message(), QStringLiteral("Stream list loaded"));
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(shared.isValid());
        QVERIFY(ScreenTestEnv::installShared(shared, QStringLiteral(QUIVANER_SOURCE_DATA "/player.xml")));
        // The main window is shared by all the tests, so its key bindings are registered once; the
        // letters are the ones the tests press.
        ZelvMainWindow *window = GetZelvMainWindow();
        window->RegisterKey("Stream", "EDITITEM", "Edit Stream Item", "E");
        window->RegisterKey("Stream", "SPEECH", "Toggle Speech Synthesizer", "S");
        window->RegisterKey("Stream", "CONFIG", "Config Peercast", "C");
        window->RegisterKey("Stream", "MARK", "mark stream", "M");
        window->RegisterKey("Stream", "STOREMARKED", "store marked streams", "Y");
        window->resize(800, 600);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    // Runs after every test and every data row, failed ones included. The screen goes first, and
    // the timer that would look at it is deleted before any further event can fire it; deleting a
    // null pointer is harmless when no timer is left.
    void cleanup()
    {
        screen.reset();
        popupLabels.clear();
        answers.clear();
        delete answerTimer.data();
        // Both the settings file and the copy in memory are reset, otherwise speech switched on in
        // one test would still be on in the next.
        QFile::remove(Settings::defaultPath());
        Settings::setCurrent(Settings());
    }

    // E on a station shows its values and the commands; Escape leaves it unchanged.
    void formShowsStation()
    {
        QVERIFY(open(threeFolders));
        const QByteArray before = readList();
        key(Qt::Key_Down);
        key(Qt::Key_E);
        QVERIFY(screen->getBrowser()->inStationForm());
        QCOMPARE(title(), QStringLiteral("Edit station: Cool"));
        // The first seven rows are the five fields plus save and cancel; the command rows are left
        // out of the comparison.
        QCOMPARE(rows().mid(0, 7), (QStringList{"folder: Jazz", "name: Cool", "address: http://h/cool",
                                                "description: ", "handler: pls", "save", "cancel"}));
        key(Qt::Key_Escape);
        QVERIFY(!screen->getBrowser()->inStationForm());
        QCOMPARE(selected(), QStringLiteral("Jazz/Cool"));
        QCOMPARE(readList(), before);
    }

    // Every field through the edit box, then save: the record changes in place.
    void editAndSave()
    {
        QVERIFY(open(threeFolders));
        key(Qt::Key_E);
        goToRow("name: Blue");
        answerPopup("Blue FM");
        key(Qt::Key_Return);
        QCOMPARE(rows().value(1), QStringLiteral("name: Blue FM"));
        // The cursor is still on the name row after its edit, row 1, so two presses reach the
        // description in row 3. The labels compared below confirm that the right box opened.
        key(Qt::Key_Down, 2);
        answerPopup("Smooth");
        key(Qt::Key_Return);
        QCOMPARE(popupLabels, (QStringList{"Station name", "Description"}));
        goToRow("save");
        key(Qt::Key_Return);
        QVERIFY(!screen->getBrowser()->inStationForm());
        QCOMPARE(message(), QStringLiteral("Station saved"));
        QCOMPARE(selected(), QStringLiteral("Jazz/Blue FM"));
        QList<QStringList> expected = threeFolders;
        expected[0] = QStringList{"Jazz", "Blue FM", "http://h/blue", "Smooth", ""};
        QCOMPARE(readList(), ScreenTestEnv::streamList(expected));
    }

    // An address without a scheme is reported as soon as it is entered, and again by save. The
    // form then stays open for a correction and the file keeps its old bytes.
    void badAddressRefused()
    {
        QVERIFY(open(threeFolders));
        const QByteArray before = readList();
        key(Qt::Key_E);
        goToRow("address: http://h/blue");
        answerPopup("radio.example/live");
        key(Qt::Key_Return);
        QVERIFY(message().startsWith("Not an address"));
        goToRow("save");
        key(Qt::Key_Return);
        QVERIFY(screen->getBrowser()->inStationForm());
        QVERIFY(message().startsWith("Not saved: Not an address"));
        QCOMPARE(readList(), before);
    }

    // One table for two tests: a short list and a long one must end with the same records and the
    // same cursor position. Rows that leave the form open end with "cancel", since both tests
    // check that the form is closed.
    void commands_data()
    {
        QTest::addColumn<QStringList>("steps"); // rows to press Enter on, "=text" answers an edit box
        QTest::addColumn<QList<QStringList>>("after");
        QTest::addColumn<QString>("selected");

        QList<QStringList> up = threeFolders;
        up.swapItemsAt(0, 1);
        // The form stays after a move, so a station can go several places.
        QTest::newRow("move down") << QStringList{"move down", "cancel"} << up << "Jazz/Blue";
        // Once Blue is gone, the cursor is expected on the station that takes its place, Cool.
        QList<QStringList> deleted = threeFolders;
        deleted.removeAt(0);
        QTest::newRow("delete, confirmed") << QStringList{"delete station", "yes, delete \"Blue\""} << deleted
                                           << "Jazz/Cool";
        QTest::newRow("delete, not confirmed") << QStringList{"delete station", "no, keep it", "cancel"}
                                               << threeFolders << "Jazz/Blue";
        QList<QStringList> moved = threeFolders;
        // Taking Blue out leaves Cool, Hot, World, Loud; putting it back at index 3 places it
        // after World, so it becomes the last station of News and stands before Rock.
        moved.move(0, 3);
        moved[3][0] = "News";
        QTest::newRow("move to another folder") << QStringList{"move to another folder", "News"} << moved
                                                << "News/Blue";
        QList<QStringList> added = threeFolders;
        // Index 3 follows the three Jazz stations, so the new one becomes the last of its folder
        // and not of the list.
        added.insert(3, {"Jazz", "Fresh", "http://h/fresh", "", ""});
        QTest::newRow("new station in the folder")
            << QStringList{"new station in this folder", "name: ", "=Fresh", "address: ", "=http://h/fresh", "save"}
            << added << "Jazz/Fresh";
        QList<QStringList> folder = threeFolders;
        folder.append({"Talk", "Chat", "http://h/chat", "", ""});
        QTest::newRow("new folder")
            << QStringList{"new folder", "=Talk", "name: ", "=Chat", "address: ", "=http://h/chat", "save"}
            << folder << "Talk/Chat";
        QList<QStringList> renamed = threeFolders;
        for (int i = 0; i < 3; ++i)
            renamed[i][0] = "Swing";
        QTest::newRow("rename folder") << QStringList{"rename folder", "=Swing", "cancel"} << renamed << "Swing/Blue";
        // Without the first three records the list starts with World, which is where the cursor is
        // expected.
        QTest::newRow("delete folder") << QStringList{"delete folder", "yes, delete \"Jazz\" and its 3 stations"}
                                       << threeFolders.mid(3) << "News/World";
    }

    // The same commands on a list long enough to be read and saved beside the keys: the screen
    // reads it on a worker at its start, each change waits for its save, and the file ends the
    // same, byte for byte, with the cursor in the same place.
    void commandsOnALongList_data() { commands_data(); }

    void commandsOnALongList()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<QStringList>, after);
        QFETCH(QString, selected);
        QList<QStringList> filler;
        // The filler is a folder of its own behind Rock, so the expected results of the shared
        // table stay valid in front of it.
        for (int i = 0; i < 30000; ++i)
            filler.append({"Filler", QStringLiteral("f%1").arg(i), QStringLiteral("http://h/f%1").arg(i), "", ""});
        QVERIFY(open(threeFolders + filler));
        // Checks the premise of the test, a list of more than one mebibyte, before anything is
        // concluded from how it is saved.
        QVERIFY(QFileInfo(listPath()).size() > 1024 * 1024);
        QTRY_COMPARE(message(), QStringLiteral("Stream list loaded"));
        key(Qt::Key_E);
        QVERIFY(screen->getBrowser()->inStationForm());
        bool savedBeside = false;
        walkForm(steps, savedBeside);
        // The checks inside walkForm() and goToRow() don't stop this function, so their failure is
        // picked up here before the results are compared.
        QVERIFY(!QTest::currentTestFailed());
        // A save is expected exactly when the records change: the row for a delete that is not
        // confirmed ends with the starting list and must not have started one.
        QCOMPARE(savedBeside, after != threeFolders);
        QVERIFY(!screen->getBrowser()->inStationForm());
        // A new folder goes to the end of the list, after the filler.
        QList<QStringList> expected = after + filler;
        if (QTest::currentDataTag() == QLatin1String("new folder"))
            expected = threeFolders + filler + after.mid(threeFolders.size());
        // For the new folder, the part of the after list behind the first five records is just
        // Talk/Chat, which belongs behind the 30000 filler records.
        QCOMPARE(readList(), ScreenTestEnv::streamList(expected));
        // The local variable fetched from the table hides the method of the same name, hence
        // this->.
        QCOMPARE(this->selected(), selected);
    }

    void commands()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<QStringList>, after);
        QFETCH(QString, selected);
        QVERIFY(open(threeFolders));
        key(Qt::Key_E);
        bool savedBeside = false;
        walkForm(steps, savedBeside);
        QVERIFY(!QTest::currentTestFailed());
        // On a short list the form's commands finish their save within the key press, so the
        // saving message must not be seen after it.
        QVERIFY(!savedBeside);
        QVERIFY(!screen->getBrowser()->inStationForm());
        QCOMPARE(readList(), ScreenTestEnv::streamList(after));
        QCOMPARE(this->selected(), selected);
    }

    // The last station of a folder deleted: the folder goes with it.
    void deleteLastOfFolder()
    {
        QVERIFY(open(threeFolders));
        // Right goes to the first station of the next folder.
        key(Qt::Key_Right);
        QCOMPARE(selected(), QStringLiteral("News/World"));
        key(Qt::Key_E);
        goToRow("delete station");
        key(Qt::Key_Return);
        goToRow("yes, delete \"World\"");
        key(Qt::Key_Return);
        QList<QStringList> expected = threeFolders;
        expected.removeAt(3);
        QCOMPARE(readList(), ScreenTestEnv::streamList(expected));
        QCOMPARE(screen->getBrowser()->getCurrentFolderCaption().isEmpty(), false);
        QVERIFY(!selected().startsWith("News"));
    }

    // After a delete the cursor stays in the folder the user was in, even when a later folder
    // has the same name.
    void deleteWithTwoFoldersOfOneName()
    {
        // Two separate runs of Jazz records make two folders. The cursor text shows just the
        // folder name, so the station tells them apart: b is in the first, c in the second.
        QList<QStringList> records{{"Jazz", "a", "http://h/a", "", ""}, {"Jazz", "b", "http://h/b", "", ""},
                                   {"News", "n", "http://h/n", "", ""}, {"Jazz", "c", "http://h/c", "", ""}};
        QVERIFY(open(records));
        key(Qt::Key_E);
        goToRow("delete station");
        key(Qt::Key_Return);
        goToRow("yes, delete \"a\"");
        key(Qt::Key_Return);
        records.removeFirst();
        QCOMPARE(readList(), ScreenTestEnv::streamList(records));
        QCOMPARE(selected(), QStringLiteral("Jazz/b"));
    }

    // S turns speech on: it says so with the selected row at once, then speaks every row the
    // cursor reaches (espeak-ng for real, its sound into a file); the setting is kept, and off
    // is quiet again.
    void speech()
    {
        QVERIFY(open(threeFolders));
        QVERIFY(!screen->getSpeechOn());
        Speaker *speaker = screen->getSpeaker();
        QSignalSpy spoken(speaker, &Speaker::finished);
        QTemporaryDir sound;
        // Has to be called before the key that speaks. Each utterance gets its own file, so sound
        // left from an earlier one can't satisfy a later check.
        auto speakInto = [&](const QString &name) {
            speaker->setCommand("espeak-ng", {"-w", sound.filePath(name)});
            return sound.filePath(name);
        };
        auto hasSound = [](const QString &path) {
            QFile wav(path);
            if (!wav.open(QIODevice::ReadOnly))
                return false;
            // Skips the 44 bytes of a plain WAV header, so that header bytes are not taken for
            // samples.
            const QByteArray data = wav.readAll().mid(44);
            int loud = 0;
            // Joins two bytes, low one first, into a signed 16-bit sample: 0x00 and 0xF8 give
            // 0xF800, which is -2048 and counts as 2048. The quint8 casts prevent sign extension
            // of a char, and the loop bound ignores an odd last byte. A peak of 1000 or less
            // counts as silence.
            for (qsizetype i = 0; i + 1 < data.size(); i += 2)
                loud = std::max(loud, std::abs(int(qint16(quint8(data[i]) | (quint8(data[i + 1]) << 8)))));
            return loud > 1000;
        };

        const QString on = speakInto("on.wav");
        key(Qt::Key_S);
        QVERIFY(screen->getSpeechOn());
        QCOMPARE(message(), QStringLiteral("Speech on"));
        QVERIFY(speaker->isSpeaking());
        // The finished signal is awaited before the file is read, since until then it may be
        // incomplete.
        QVERIFY(spoken.wait(30000));
        QVERIFY(hasSound(on));
        QCOMPARE(Settings::load(Settings::defaultPath()).value(Settings::Speech), 1);

        const QString row = speakInto("row.wav");
        key(Qt::Key_Down);
        QVERIFY(speaker->isSpeaking());
        QVERIFY(spoken.wait(30000));
        QVERIFY(hasSound(row));

        // Kept: a new screen starts with speech on.
        screen.reset();
        QVERIFY(open(threeFolders));
        QVERIFY(screen->getSpeechOn());
        key(Qt::Key_S);
        QVERIFY(!screen->getSpeechOn());
        QCOMPARE(Settings::load(Settings::defaultPath()).value(Settings::Speech), 0);
        // Ends any speech still going from the start or the switch, so that isSpeaking() after the
        // Down key tells about the cursor move alone.
        screen->getSpeaker()->stop();
        key(Qt::Key_Down);
        QVERIFY(!screen->getSpeaker()->isSpeaking());
    }

    // C opens the storage dialog over the screen, showing the repository's lists; Escape
    // closes it and the keys reach the stream screen again.
    void configOpensStorageDialog()
    {
        QVERIFY(open(threeFolders));
        QString shown;
        // Queued before the key is pressed, because the dialog keeps the key press from returning
        // until it is closed; this code runs while it is open and closes it. If there is no
        // dialog, shown stays empty and the comparison after the key fails.
        QTimer::singleShot(0, this, [&] {
            auto *dialog = qobject_cast<StorageConfig *>(screen->getStorageDialog());
            if (!dialog)
                return;
            QTRY_VERIFY(dialog->isVisible());
            shown = dialog->storageList()->topLevelItemCount() > 0
                ? dialog->storageList()->topLevelItem(0)->text(0) : QStringLiteral("<empty>");
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
        });
        key(Qt::Key_C);
        QCOMPARE(shown, QStringLiteral("streams in homedir"));
        QVERIFY(!screen->getStorageDialog());
        QCOMPARE(QApplication::focusWidget(), screen.get());
        key(Qt::Key_Down);
        QCOMPARE(selected(), QStringLiteral("Jazz/Cool"));
    }

    // An M3U typed in as "~/..." becomes a new folder; a file with a line that is no entry
    // imports nothing and names the line; a folder exported as OPML reads back.
    void importAndExport()
    {
        QVERIFY(open(threeFolders));
        // The first entry has a title line, the second has none and is expected to be named after
        // the last part of its address, two.mp3.
        QVERIFY(ScreenTestEnv::writeFile(QDir::home().filePath("mix.m3u"),
                                         "#EXTM3U\n#EXTINF:-1,Mix One\nhttp://h/one\nhttp://h/two.mp3\n"));
        QVERIFY(ScreenTestEnv::writeFile(QDir::home().filePath("bad.m3u"), "#EXTM3U\nhttp://h/one\nnot an entry\n"));
        const QByteArray before = readList();
        key(Qt::Key_E);
        goToRow("import a playlist file as a new folder");
        answerPopup("~/bad.m3u");
        key(Qt::Key_Return);
        QCOMPARE(message(), QStringLiteral("Not imported: line 3: not an address or an existing file: not an entry"));
        QCOMPARE(readList(), before);

        // The cursor is still on the import row, so Return opens it again; this time both the path
        // and the folder name are asked for.
        answerPopup("~/mix.m3u");
        answerPopup("Mix");
        key(Qt::Key_Return);
        QVERIFY(!screen->getBrowser()->inStationForm());
        // Leaves out the first label, which came from the refused import.
        QCOMPARE(popupLabels.mid(1), (QStringList{"Playlist file to import (M3U, PLS, XSPF or OPML)", "Name of the new folder"}));
        QCOMPARE(message(), QStringLiteral("Imported 2 stations"));
        QList<QStringList> expected = threeFolders;
        expected << QStringList{"Mix", "Mix One", "http://h/one", "", ""} << QStringList{"Mix", "two.mp3", "http://h/two.mp3", "", ""};
        QCOMPARE(readList(), ScreenTestEnv::streamList(expected));
        QCOMPARE(selected(), QStringLiteral("Mix/Mix One"));

        // From Mix over Rock and News to Jazz, each time to the first station of the folder.
        key(Qt::Key_Left, 3);
        QCOMPARE(selected(), QStringLiteral("Jazz/Blue"));
        key(Qt::Key_E);
        goToRow("export this folder");
        answerPopup("~/jazz.opml");
        key(Qt::Key_Return);
        QCOMPARE(message(), QStringLiteral("Exported 3 stations"));
        QList<PlaylistFile::Entry> entries;
        QString error;
        QVERIFY2(PlaylistFile::read(QDir::home().filePath("jazz.opml"), entries, error), qPrintable(error));
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[1].url, QStringLiteral("http://h/cool"));
        goToRow("export the whole list");
        answerPopup("~/all.m3u");
        key(Qt::Key_Return);
        QCOMPARE(message(), QStringLiteral("Exported 7 stations"));
        // The list still holds the three entries of the first file, so a size of 7, the five
        // stations plus the two imported, also shows that read() replaces the contents and does
        // not add to them.
        QVERIFY(PlaylistFile::read(QDir::home().filePath("all.m3u"), entries, error));
        QCOMPARE(entries.size(), 7);
    }

    // Y with two stations marked: the picker offers the folders, a new one and cancel; the
    // streams join the folder picked, marks gone. The one at hand again stores nothing, into a
    // new folder it does; Escape leaves the picker with the list as it was.
    void storeStationsInAFolder()
    {
        QVERIFY(open(threeFolders));
        key(Qt::Key_M);
        key(Qt::Key_Down);
        key(Qt::Key_M);
        key(Qt::Key_Y);
        QCOMPARE(title(), QStringLiteral("Store 2 streams in the folder"));
        QCOMPARE(rows(), (QStringList{"Jazz", "News", "Rock", "a new folder ...", "cancel"}));
        goToRow("Rock");
        key(Qt::Key_Return);
        // Storing shows the saving message even on this short list, unlike the commands of the
        // form, so the result has to be waited for.
        QCOMPARE(message(), QStringLiteral("Saving the stream list"));
        QTRY_COMPARE(message(), QStringLiteral("Stored 2 streams in Rock"));
        QVERIFY(!screen->getBrowser()->inStationForm());
        QList<QStringList> expected = threeFolders;
        // The copies get indexes 5 and 6 behind the five starting records. Rock is the last
        // folder, so the end of the folder is also the end of the list; the originals stay in
        // Jazz.
        expected << threeFolders[0] << threeFolders[1];
        expected[5][0] = expected[6][0] = "Rock";
        QCOMPARE(readList(), ScreenTestEnv::streamList(expected));
        QCOMPARE(selected(), QStringLiteral("Rock/Blue"));
        QCOMPARE(rows(), (QStringList{"Loud", "Blue", "Cool"}));

        // No marks are left, so the command now takes the station under the cursor, the Blue just
        // stored in Rock.
        key(Qt::Key_Y);
        QCOMPARE(title(), QStringLiteral("Store \"Blue\" in the folder"));
        goToRow("Rock");
        key(Qt::Key_Return);
        QCOMPARE(message(), QStringLiteral("Nothing stored: the stream was in Rock already"));
        QCOMPARE(readList(), ScreenTestEnv::streamList(expected));

        key(Qt::Key_Y);
        goToRow("a new folder ...");
        answerPopup("Favourites");
        key(Qt::Key_Return);
        QTRY_COMPARE(message(), QStringLiteral("Stored \"Blue\" in Favourites"));
        expected << QStringList{"Favourites", "Blue", "http://h/blue", "Blue notes", ""};
        QCOMPARE(readList(), ScreenTestEnv::streamList(expected));

        // Both ways out of the picker, Escape and the cancel row, must close it without a change
        // to the file.
        key(Qt::Key_Y);
        key(Qt::Key_Escape);
        QVERIFY(!screen->getBrowser()->inStationForm());
        key(Qt::Key_Y);
        goToRow("cancel");
        key(Qt::Key_Return);
        QVERIFY(!screen->getBrowser()->inStationForm());
        QCOMPARE(readList(), ScreenTestEnv::streamList(expected));
    }

    // Enter again while the first store is being saved is refused in plain words, the picker
    // stays, and the list gets the stream once.
    void secondStoreWhileSaving()
    {
        QVERIFY(open(threeFolders));
        key(Qt::Key_Down);
        key(Qt::Key_Y);
        QCOMPARE(title(), QStringLiteral("Store \"Cool\" in the folder"));
        goToRow("Rock");
        key(Qt::Key_Return);
        QCOMPARE(message(), QStringLiteral("Saving the stream list"));
        QVERIFY(screen->getBrowser()->inStationForm());
        // Pressed with no wait after the first Return, so the end of the save has not been
        // reported yet and the picker is still on Rock.
        key(Qt::Key_Return);
        QCOMPARE(message(), QStringLiteral("Not saved: the stream list is still being saved; nothing was changed, "
                                           "try again in a moment"));
        QTRY_COMPARE(message(), QStringLiteral("Stored \"Cool\" in Rock"));
        QVERIFY(!screen->getBrowser()->inStationForm());
        QList<QStringList> expected = threeFolders;
        expected << threeFolders[1];
        expected.last()[0] = "Rock";
        QCOMPARE(readList(), ScreenTestEnv::streamList(expected));
        QCOMPARE(selected(), QStringLiteral("Rock/Cool"));
    }

    // The list was edited on disk while the picker showed: the stream that the editor put
    // into the folder is not stored twice, the other one is, and the editor's record stays.
    void storeIntoAListChangedOnDisk()
    {
        QVERIFY(open(threeFolders));
        key(Qt::Key_M);
        key(Qt::Key_Down);
        key(Qt::Key_M);
        key(Qt::Key_Y);
        QList<QStringList> typed = threeFolders;
        // The same address as Blue but another name and no description: the stream counts as
        // present in the folder by its address.
        typed << QStringList{"Rock", "Blue by hand", "http://h/blue", "", ""};
        QVERIFY(ScreenTestEnv::writeFile(listPath(), ScreenTestEnv::streamList(typed)));
        goToRow("Rock");
        key(Qt::Key_Return);
        QTRY_COMPARE(message(), QStringLiteral("Stored 1 stream in Rock (1 was there already)"));
        typed << QStringList{"Rock", "Cool", "http://h/cool", "", "pls"};
        QCOMPARE(readList(), ScreenTestEnv::streamList(typed));
    }

    // Harvested links: the marked ones into a folder of the list, marks cleared and the links
    // still shown; the whole page as a new folder; a folder name taken is refused.
    void storeHarvestedLinks()
    {
        QVERIFY(HarvesterTestEnv::installFakeParser());
        QVERIFY(HarvesterTestEnv::setOutput(HarvesterTestEnv::itemsDocument(3)));
        QList<QStringList> records = threeFolders;
        // Pages is the fourth folder, so three Right presses reach it, and Return on its station
        // lists the links found on the page.
        records << QStringList{"Pages", "Page", "http://page.test/list", "", "*page"};
        QVERIFY(open(records));
        key(Qt::Key_Right, 3);
        key(Qt::Key_Return);
        // The links arrive some time after the key press, so the rows are polled.
        QTRY_COMPARE(rows(), (QStringList{"Stream 0", "Stream 1", "Stream 2"}));
        key(Qt::Key_M);
        key(Qt::Key_Down, 2);
        // Marks the first and third link and skips the second, so a store that ignored the marks
        // would show in the file.
        key(Qt::Key_M);
        key(Qt::Key_Y);
        QCOMPARE(rows(), (QStringList{"Jazz", "News", "Rock", "Pages", "a new folder ...",
                                      "all 3 links of this page as a new folder ...", "cancel"}));
        goToRow("Jazz");
        key(Qt::Key_Return);
        QTRY_COMPARE(message(), QStringLiteral("Stored 2 streams in Jazz"));
        QCOMPARE(screen->getBrowser()->getTreeMode(), int(TreeMode::HarvestedLinks));
        QStringList shown;
        bool top = false;
        bool bottom = false;
        // Read directly and not through rows(), which would cut off the first character: the
        // leading space is what shows that the marks are gone.
        screen->getBrowser()->getDisplayItemList(30, shown, top, bottom);
        QCOMPARE(shown, (QStringList{" Stream 0", " Stream 1", " Stream 2"}));
        QList<QStringList> expected = records;
        // Indexes 3 and 4 follow the three Jazz stations, so the links join the end of that folder
        // in page order.
        expected.insert(3, {"Jazz", "Stream 0", "http://radio.test/s0", "", ""});
        expected.insert(4, {"Jazz", "Stream 2", "http://radio.test/s2", "", ""});
        QCOMPARE(readList(), ScreenTestEnv::streamList(expected));

        key(Qt::Key_Y);
        goToRow("all 3 links of this page as a new folder ...");
        answerPopup("Jazz");
        key(Qt::Key_Return);
        QCOMPARE(message(), QStringLiteral("Not saved: A folder named \"Jazz\" exists already"));
        QVERIFY(screen->getBrowser()->inStationForm());
        // After the refusal the picker is still on the same row, so another Return asks for a name
        // again.
        answerPopup("Radio test");
        key(Qt::Key_Return);
        QCOMPARE(popupLabels.last(), QStringLiteral("Name of the new folder"));
        QCOMPARE(message(), QStringLiteral("Imported 3 streams in the new folder Radio test"));
        for (int i = 0; i < 3; ++i)
            expected << QStringList{"Radio test", QStringLiteral("Stream %1").arg(i), QStringLiteral("http://radio.test/s%1").arg(i), "", ""};
        QCOMPARE(readList(), ScreenTestEnv::streamList(expected));
        QCOMPARE(screen->getBrowser()->getTreeMode(), int(TreeMode::HarvestedLinks));
        // Leaves the links for the station list, where the cursor is expected in the folder just
        // made.
        key(Qt::Key_Escape);
        QCOMPARE(selected(), QStringLiteral("Radio test/Stream 0"));
    }

    // The list was edited in a text editor while the form was open: the editor's station is
    // kept, the edit is made to the new text and the screen shows both.
    void listChangedOnDisk()
    {
        QVERIFY(open(threeFolders));
        key(Qt::Key_E);
        goToRow("name: Blue");
        answerPopup("Blue FM");
        key(Qt::Key_Return);
        QList<QStringList> typed = threeFolders;
        // The typed station pushes Blue from index 0 to 1. A save that went by the old position
        // would overwrite the typed record, so the changed name is expected at index 1.
        typed.insert(0, {"Jazz", "Typed", "http://h/typed", "", ""});
        QVERIFY(ScreenTestEnv::writeFile(listPath(), ScreenTestEnv::streamList(typed)));
        goToRow("save");
        key(Qt::Key_Return);
        QCOMPARE(message(), QStringLiteral("Station saved"));
        typed[1][1] = "Blue FM";
        QCOMPARE(readList(), ScreenTestEnv::streamList(typed));
        QCOMPARE(rows().mid(0, 2), (QStringList{"Typed", "Blue FM"}));
        QCOMPARE(selected(), QStringLiteral("Jazz/Blue FM"));
    }
};

// QTEST_MAIN supplies main() with the application object and runs the slots above. The class with
// Q_OBJECT is defined in a source file, so its generated moc code has to be included here at the
// end.
QTEST_MAIN(TestSorvynStations)
#include "tst_sorvyn_stations.moc"
