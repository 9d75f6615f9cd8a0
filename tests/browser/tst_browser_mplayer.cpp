/*
 * Drives a StreamBrowser with the real mplayer and ffmpeg, and with loopback servers where a
 * network is needed, and checks what the browser reports. A one-time set-up writes a silent
 * mplayer configuration and makes the tone file that the tests without a server play. A test then
 * prepares files, settings and servers, builds a Rig on them, presses Select or hands in an
 * address, and waits for status texts, with the messages collected by the Rig as second evidence.
 * The home configuration, the USER variable and the current settings are shared by the whole
 * process, so a test that changes one holds a scope guard that puts it back even when a check
 * returns early.
 */
#include <QtTest>

#include "browsertestenv.h"
#include "icecastserver.h"
#include "testhttpserver.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>

#include <sys/stat.h>
#include <unistd.h>

using namespace BrowserTestEnv;

// The real player under the shipped player description, on a tone made with ffmpeg: a stream
// of the list plays, spectra flow exactly while it plays, and a media file or a playlist given
// as the external address plays. Then the whole way of an internet radio: a playlist page on a
// loopback server, harvested by the shipped parser, plays a real icecast2 stream.
class TestBrowserMplayer : public QObject
{
    Q_OBJECT

    QTemporaryDir media;
    // Path of the generated tone inside the temporary folder; empty until initTestCase has run.
    QString tone;

    // Replaces the whole mplayer configuration in the home folder. Opening a file does not create
    // its folder, so initTestCase must have made .mplayer first. A short write counts as failure,
    // because half a configuration would make the player behave in a way no test expects.
    static bool writeMplayerConfig(const QByteArray &config)
    {
        QFile file(QDir::home().filePath(".mplayer/config"));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(config) == config.size();
    }

    // Reads the text at this moment. It is a snapshot, so a caller that waits for a short-lived
    // status should use reached() instead.
    static QString status(Rig &rig) { return rig.browser->getStreamParameter(StreamBrowser::StreamStatusText); }

    // The status now, or the next change to it within timeout. "stopped" lasts a second before
    // "idle": a poll can miss it while the machine is busy, the status signal does not.
    static bool reached(Rig &rig, const QString &wanted, int timeout)
    {
        // The wanted status may already be there, and then no further signal need come. No events
        // are processed between this check and the connect below, so a change driven by the event
        // loop cannot slip in between.
        if (status(rig) == wanted)
            return true;
        // Tells the two ways out of the loop apart: it stays false when the timer ends the wait.
        bool seen = false;
        QEventLoop loop;
        const QMetaObject::Connection watch =
            QObject::connect(rig.browser.get(), &StreamBrowser::eventValuesUpdated, &loop, [&](int type) {
                // The signal carries only the kind of update, so the text is read again here,
                // while the wanted status still stands.
                if (type == ValuesUpdate::PlayerStatus && status(rig) == wanted) {
                    seen = true;
                    loop.quit();
                }
            });
        // The loop is the timer's context, so a timer that has not fired yet is dropped when this
        // function returns early.
        QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(watch);
        if (!seen)
            qWarning("status \"%s\" not reached; now \"%s\"", qPrintable(wanted), qPrintable(status(rig)));
        return seen;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable("mplayer").isEmpty(), "mplayer is needed");
        QVERIFY2(!QStandardPaths::findExecutable("ffmpeg").isEmpty(), "ffmpeg is needed");
        // Points the shared directory at the source tree, so the tests use the data files from
        // there and not an installed copy.
        InstallPaths::setSharedDir(QStringLiteral(QUIVANER_SOURCE_DATA));
        QVERIFY(QDir::home().mkpath(".mplayer"));
        QFile config(QDir::home().filePath(".mplayer/config"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // The null drivers let the player run without a sound card or a window, while playback
        // still takes its normal time. The tests depend on that pace when they wait for seconds or
        // for the end of the tone.
        config.write("ao=null\nvo=null\n");
        config.close();

        tone = media.filePath("tone.wav");
        QProcess ffmpeg;
        // Three seconds of 16-bit stereo at 44100 Hz, that is 3 * 44100 * 4 = 529200 bytes of
        // samples. The length matters: spectraWhilePlaying must see the clock reach 00:01, and the
        // tests that wait for the end need it soon.
        ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=44100:duration=3", "-ac", "2", "-c:a",
                                "pcm_s16le", tone});
        QVERIFY(ffmpeg.waitForFinished(30000));
        QCOMPARE(ffmpeg.exitCode(), 0);
    }

    // What others may leave at the sample file's old, predictable place (/tmp and the user
    // name) does not matter: the player writes into a private folder of its own. The sample
    // count is always given, so no length of the name leaves the spectrum dark.
    void spectrumWhateverLiesAtTheOldPath_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::newRow("symbolic link to a file of ours") << "symlink";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("user name of nine characters") << "nine";
    }

    // Plants the row's object at the old path, plays the tone with the spectrum on, and afterwards
    // checks both that spectra came and that the planted object and the file behind the link are
    // as they were.
    void spectrumWhateverLiesAtTheOldPath()
    {
        QFETCH(QString, planted);
        const QByteArray user = qgetenv("USER");
        // Guards run in reverse order of declaration: the Rig goes first, then the planted object,
        // and USER comes back last.
        const auto restore = qScopeGuard([user] { qputenv("USER", user); });
        if (planted == "nine")
            qputenv("USER", "qvnine" + QByteArray::number(::getpid() % 1000).rightJustified(3, '0'));
        // The prefix has six letters and the process number is cut to three digits with leading
        // zeros: 12345 gives qvnine345 and 7 gives qvnine007, nine characters each time. The other
        // rows keep the real name.
        QCOMPARE(qEnvironmentVariable("USER").size(), planted == "nine" ? 9 : user.size());
        const QString oldPath = QStringLiteral("/tmp/mplayer-af_export_") + qEnvironmentVariable("USER");
        // A leftover from an earlier run would make the link or the fifo fail to be created.
        // Removing a symbolic link removes the link itself, not its target.
        QFile::remove(oldPath);
        const auto removePlanted = qScopeGuard([oldPath] { QFile::remove(oldPath); });
        // Target of the planted link. Its content is known, so a write that followed the link
        // would show at the end.
        const QString victim = media.filePath("precious.txt");
        QFile precious(victim);
        QVERIFY(precious.open(QIODevice::WriteOnly | QIODevice::Truncate));
        precious.write("keep me\n");
        precious.close();
        if (planted == "symlink")
            QVERIFY(QFile::link(victim, oldPath));
        else if (planted == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(oldPath).constData(), 0600), 0);

        Rig rig({{"Local", "Tone", tone, "a tone", ""}});
        rig.browser->enableFFT(20);
        int spectra = 0;
        QObject::connect(rig.browser.get(), &StreamBrowser::eventFFTReady, [&](Spectrum *) { ++spectra; });
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 10000);
        // The tone lasts three seconds, so five spectra have to arrive within that time; the
        // longer timeout only allows for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(spectra >= 5, 10000);
        QVERIFY(reached(rig, QStringLiteral("stopped"), 15000));
        QVERIFY(rig.messages.received.isEmpty());

        QVERIFY(precious.open(QIODevice::ReadOnly));
        QCOMPARE(precious.readAll(), QByteArray("keep me\n"));
        // exists() follows a link and isSymLink() looks at the link itself. The nine-character row
        // planted nothing, so both must be false there, which also rules out a link that leads
        // nowhere.
        QFileInfo left(oldPath);
        if (planted == "nine")
            QVERIFY(!left.exists() && !left.isSymLink());
        else
            QVERIFY(planted == "symlink" ? left.isSymLink() : left.exists());
    }

    // Without a sound device the player ends at once: said in plain words, and the address is
    // not taken for a page to harvest (a video plays on: tst_playervideo).
    void noAudioOutput()
    {
        // The configuration file serves every test of this class, so the working one has to return
        // even if a check below fails.
        const auto restore = qScopeGuard([] { writeMplayerConfig("ao=null\nvo=null\n"); });
        // A driver that does not exist fails as a missing or busy sound card does.
        QVERIFY(writeMplayerConfig("ao=quivaner-no-such-driver\nvo=null\n"));
        Rig rig({{"Local", "Tone", tone, "d", ""}});
        QList<QPair<bool, QString>> busy;
        QObject::connect(rig.browser.get(), &StreamBrowser::eventHarvesterBusy,
                         [&](bool on, QString message) { busy.append({on, message}); });
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("failed"), 10000);
        // Compares the whole list, so a second message, or the same one without the address, fails
        // the test too.
        QCOMPARE(rig.messages.received,
                 (QList<QPair<QString, QString>>{{QStringLiteral("no audio output: check the sound device"), tone}}));
        // Waits until the browser has come to rest before the two checks that nothing else
        // happened; checked earlier, they could pass before a harvest had begun.
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("idle"), 10000);
        QVERIFY(rig.messages.texts().filter("invalid url").isEmpty());
        QVERIFY(busy.isEmpty());
    }

    // Two flags record the order of events: one is set when the status leaves "playing" after
    // spectra have come, the other when a spectrum arrives later than that.
    void spectraWhilePlaying()
    {
        Rig rig({{"Local", "Tone", tone, "a tone", ""}});
        rig.browser->enableFFT(20);
        int spectra = 0;
        bool afterPlaying = false;
        bool spectrumAfterPlaying = false;
        QObject::connect(rig.browser.get(), &StreamBrowser::eventFFTReady, [&](Spectrum *s) {
            QVERIFY(s);
            ++spectra;
            spectrumAfterPlaying = spectrumAfterPlaying || afterPlaying;
        });
        QObject::connect(rig.browser.get(), &StreamBrowser::eventValuesUpdated, [&](int type) {
            // Before playback the status is not "playing" either, for example "starting". Asking
            // for at least one spectrum keeps those early changes from counting as the end.
            if (type == ValuesUpdate::PlayerStatus && status(rig) != "playing" && spectra > 0)
                afterPlaying = true;
        });

        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 10000);
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamName), QStringLiteral("Tone"));
        QTRY_VERIFY_WITH_TIMEOUT(spectra >= 5, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.browser->getStreamParameter(StreamBrowser::StreamTime) == "00:01", 10000);
        QVERIFY(!rig.browser->getStreamParameter(StreamBrowser::AudioRate).isEmpty());

        // The tone ends by itself: the sampler goes with the playing status.
        QVERIFY(reached(rig, QStringLiteral("stopped"), 15000));
        // The count is taken once playback has stopped and must stand still for half a second,
        // which shows that the sampler has ended as well.
        const int atEnd = spectra;
        QTest::qWait(500);
        QCOMPARE(spectra, atEnd);
        QVERIFY(!spectrumAfterPlaying);
    }

    // The shipped parsers in the user's parser directory, as the first start installs them.
    static void installParsers()
    {
        // Copies the tree with its folders kept: a file sub/x under the source becomes sub/x under
        // the target. The tests whose stations have a handler call this before they build the Rig.
        const QString from = QStringLiteral(QUIVANER_SOURCE_DATA "/parsers/");
        const QString to = QDir::homePath() + QStringLiteral("/.orvane/quivaner/parsers/");
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = to + QDir(from).relativeFilePath(file);
            QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
            // QFile::copy refuses to overwrite, and several tests install the same files into the
            // same home.
            QFile::remove(target);
            QVERIFY(QFile::copy(file, target));
        }
    }

    // Follows the chain from the list entry to the playlist page, the parser, the address found
    // there and the running stream. The radio is started before the page is made because the page
    // contains its address.
    void harvestedPlaylistPlaysRadio()
    {
        installParsers();

        IcecastServer radio;
        QVERIFY2(radio.start(), qPrintable(radio.lastError()));
        const QString mount = QStringLiteral("/live.mp3");
        QVERIFY2(radio.startSource(mount, QStringLiteral("Browser Test Radio"), QStringLiteral("Sine")),
                 qPrintable(radio.lastError()));
        QVERIFY2(radio.setTitle(mount, QStringLiteral("Tester - First Song")), qPrintable(radio.lastError()));

        TestHttpServer pages;
        QVERIFY(pages.start());
        // The title in the playlist, "Live", differs from the station's name in the list on
        // purpose: the name check below shows which of the two the browser displays.
        pages.route("/radio.m3u", TestHttpServer::Response::page(
                                      "#EXTM3U\n#EXTINF:-1,Live\n" + radio.url(mount).toLatin1() + "\n",
                                      "audio/x-mpegurl"));

        // The second field is the station's name, the third its address and the last its handler,
        // here the parser that reads the page.
        Rig rig({{"Radio", "Test Radio", pages.baseUrl() + "/radio.m3u", "loopback", "stream.pl"}});
        rig.browser->enableFFT(20);
        QList<QPair<bool, QString>> busy;
        QObject::connect(rig.browser.get(), &StreamBrowser::eventHarvesterBusy,
                         [&](bool on, QString message) { busy.append({on, message}); });
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 20000);
        // Harvesting must announce itself first and must at some point report its end with an
        // empty text; the end need not be the second signal.
        QCOMPARE(busy.first(), qMakePair(true, QStringLiteral("fetching data")));
        QVERIFY(busy.contains(qMakePair(false, QStringLiteral(""))));
        // The address shown is the one found in the playlist, not that of the page, while the name
        // remains the one from the list.
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamUrl), radio.url(mount));
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamName), QStringLiteral("Test Radio"));

        QString area, title, text;
        // The song title travels inside the stream and can arrive after the status has turned to
        // "playing", so it is polled for. The call returns the text and fills area and title.
        QVERIFY(QTest::qWaitFor([&] {
            text = rig.browser->getStreamCustomParameter(0, area, title);
            return !text.isEmpty();
        }, 10000));
        QCOMPARE(text, QStringLiteral("Tester - First Song"));
        QCOMPARE(area, QStringLiteral("custom1"));

        // A live stream does not end by itself as the tone does, so the test stops it by key.
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Escape));
        QVERIFY(reached(rig, QStringLiteral("stopped"), 10000));
        QVERIFY(rig.messages.received.isEmpty());
    }

    // Shortens the waits so that a lost stream is noticed and retried within seconds. It replaces
    // the process-wide settings, so a caller pairs it with a guard that restores the defaults, and
    // calls it before building the Rig.
    static void quickReconnect(int tries)
    {
        Settings settings;
        settings.setValue(Settings::ReconnectTries, tries);
        settings.setValue(Settings::ReconnectPauseSeconds, 1);
        settings.setValue(Settings::StallSeconds, 3);
        Settings::setCurrent(settings);
    }

    // A real icecast2 server stopped while its stream plays: the screen shows the attempts,
    // and the stream plays again with its title once the server is back where it was; a
    // server that stays away is given up on after the tries, in words.
    void reconnectAfterTheServerWent_data()
    {
        QTest::addColumn<bool>("comesBack");
        QTest::newRow("server comes back") << true;
        QTest::newRow("server stays away") << false;
    }

    void reconnectAfterTheServerWent()
    {
        QFETCH(bool, comesBack);
        // Thirty tries with pauses of one second leave time to bring the server back; three tries
        // let the other row reach the end quickly.
        quickReconnect(comesBack ? 30 : 3);
        const auto restore = qScopeGuard([] { Settings::setCurrent(Settings()); });
        IcecastServer radio;
        QVERIFY2(radio.start(), qPrintable(radio.lastError()));
        const QString mount = QStringLiteral("/live.mp3");
        QVERIFY2(radio.startSource(mount, QStringLiteral("Drop Radio"), QStringLiteral("Sine")), qPrintable(radio.lastError()));
        QVERIFY2(radio.setTitle(mount, QStringLiteral("Before - The Drop")), qPrintable(radio.lastError()));

        // The list entry holds the stream address itself and no handler, so no playlist stands
        // between the browser and the server.
        Rig rig({{"Radio", "Drop Radio", radio.url(mount), "loopback", ""}});
        rig.browser->enableFFT(20);
        QStringList texts;
        QObject::connect(rig.browser.get(), &StreamBrowser::eventValuesUpdated, [&](int type) {
            const QString s = status(rig);
            // Several signals can carry the same text. Only a change is stored, so the list reads
            // as the sequence of statuses.
            if (type == ValuesUpdate::PlayerStatus && (texts.isEmpty() || texts.last() != s))
                texts << s;
        });
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 20000);

        // The port is kept before the stop, because the browser retries the old address and the
        // server must return on exactly that port.
        const quint16 port = radio.port();
        radio.stop();
        QTRY_VERIFY_WITH_TIMEOUT(status(rig).startsWith("reconnecting"), 20000);
        QVERIFY(!texts.filter("stopped").isEmpty());
        if (!comesBack) {
            // Waits for one message about the loss; one message for each failed try would break
            // the comparison.
            QTRY_COMPARE_WITH_TIMEOUT(rig.messages.texts().filter("stream lost").size(), qsizetype(1), 30000);
            QCOMPARE(rig.messages.received.last(),
                     qMakePair(QStringLiteral("stream lost: gave up after 3 tries"), radio.url(mount)));
            // With three tries and a pause of one second, the last announcement must read 3/3 in 1
            // s. It shows that the tries were used up before the browser gave up.
            QVERIFY(texts.contains("reconnecting 3/3 in 1 s"));
            QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("idle"), 15000);
            return;
        }
        // Let it fail at least once against the closed port.
        QTRY_VERIFY_WITH_TIMEOUT(texts.filter(QRegularExpression("^reconnecting [2-9]/30")).size() > 0, 20000);
        // An announcement numbered 2 to 9 of 30 has been seen by now, so the first try has failed.
        // The server, its source and its title are set up again in the same order as before.
        QVERIFY2(radio.start(port), qPrintable(radio.lastError()));
        QVERIFY2(radio.startSource(mount, QStringLiteral("Drop Radio"), QStringLiteral("Sine")), qPrintable(radio.lastError()));
        QVERIFY2(radio.setTitle(mount, QStringLiteral("After - The Return")), qPrintable(radio.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 30000);
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamName), QStringLiteral("Drop Radio"));
        QString area, title, text;
        // The new title differs from the one before the drop, so a remembered old text cannot
        // satisfy this wait.
        QVERIFY(QTest::qWaitFor([&] {
            text = rig.browser->getStreamCustomParameter(0, area, title);
            return text == QLatin1String("After - The Return");
        }, 15000));
        QVERIFY(rig.messages.texts().filter("stream lost").isEmpty());
        // Nothing was harvested from the closed port.
        QVERIFY(rig.messages.texts().filter("invalid url").isEmpty());
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Escape));
        // "stopped" turns "idle" within a second.
        QTRY_VERIFY_WITH_TIMEOUT(status(rig) == "stopped" || status(rig) == "idle", 10000);
    }

    // An address that never played is not started again: a 404 fails at once.
    void noReconnectForMissingStream()
    {
        // Ten tries are allowed, so the missing reconnect cannot be explained by a setting that
        // forbids it.
        quickReconnect(10);
        const auto restore = qScopeGuard([] { Settings::setCurrent(Settings()); });
        TestHttpServer pages;
        QVERIFY(pages.start());
        Rig rig({{"Radio", "Missing", pages.baseUrl() + "/missing.mp3", "loopback", ""}});
        // Unlike in the test above, repeated texts are kept, because the number of "starting"
        // entries is what counts here.
        QStringList texts;
        QObject::connect(rig.browser.get(), &StreamBrowser::eventValuesUpdated, [&](int type) {
            if (type == ValuesUpdate::PlayerStatus)
                texts << status(rig);
        });
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("no stream"), 20000);
        // Only after "idle" is the sequence complete; a second start would have left its mark by
        // then.
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("idle"), 20000);
        QVERIFY(texts.filter("reconnecting").isEmpty());
        QCOMPARE(texts.count("starting"), 1);
    }

    // Lets the system choose a free port and builds an address from it. The probe stops listening
    // when it goes out of scope, so a connection to that port should be refused. An empty string
    // means that no port could be had.
    static QString closedAddress()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return QString();
        return QStringLiteral("http://127.0.0.1:%1/live.mp3").arg(probe.serverPort());
    }

    // A station whose own address is a PLS naming its servers: the first one is closed, so the
    // second one plays, and nothing is listed; when none plays, one message says how many
    // were tried.
    void stationServers_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<bool>("secondUp");
        QTest::newRow("harvested by its handler") << "stream.pl" << true;
        QTest::newRow("found when the player could not play it") << "" << true;
        QTest::newRow("no server plays") << "stream.pl" << false;
    }

    // Builds a playlist of two servers of which the first is closed, so playing at all proves that
    // the browser moved on. The row without a handler reaches the playlist through the player's
    // failure instead of a parser named in the list.
    void stationServers()
    {
        QFETCH(QString, handler);
        QFETCH(bool, secondUp);
        installParsers();
        quickReconnect(3);
        const auto restore = qScopeGuard([] { Settings::setCurrent(Settings()); });
        IcecastServer radio;
        const QString mount = QStringLiteral("/live.mp3");
        // Closed unless the row says otherwise; with the second server up, this address is
        // replaced by the running stream's.
        QString second = closedAddress();
        if (secondUp) {
            QVERIFY2(radio.start(), qPrintable(radio.lastError()));
            QVERIFY2(radio.startSource(mount, QStringLiteral("Mirror Radio"), QStringLiteral("Sine")),
                     qPrintable(radio.lastError()));
            second = radio.url(mount);
        }
        TestHttpServer pages;
        QVERIFY(pages.start());
        pages.route("/station.pls", TestHttpServer::Response::page(
                                        "[playlist]\nNumberOfEntries=2\nFile1=" + closedAddress().toLatin1()
                                            + "\nTitle1=Mirror one\nFile2=" + second.toLatin1() + "\nTitle2=Mirror two\n",
                                        "audio/x-scpls"));
        Rig rig({{"Radio", "Mirror Radio", pages.baseUrl() + "/station.pls", "loopback", handler}});
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        if (secondUp) {
            QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 30000);
            QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamUrl), second);
            QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamName), QStringLiteral("Mirror Radio"));
            // The failed first server leaves no message, since the station as a whole plays.
            QVERIFY(rig.messages.received.isEmpty());
        } else {
            // One message stands for both failed servers, and its count comes from the two entries
            // of the playlist.
            QTRY_COMPARE_WITH_TIMEOUT(rig.messages.texts().filter("servers").size(), qsizetype(1), 30000);
            QCOMPARE(rig.messages.received.last().first, QStringLiteral("none of the 2 servers of this station plays"));
            QCOMPARE(status(rig), QStringLiteral("failed"));
        }
        // A playlist with several entries could be opened as a list to choose from; the unchanged
        // tree mode shows that the servers were treated as one station.
        QCOMPARE(rig.browser->getTreeMode(), TreeMode::StreamList); // not listed
        if (secondUp) {
            QVERIFY(rig.browser->handlePressedKey(BrowserKey::Escape));
            QTRY_VERIFY_WITH_TIMEOUT(status(rig) == "stopped" || status(rig) == "idle", 10000);
        }
    }

    void hlsStation_data()
    {
        QTest::addColumn<bool>("served");
        QTest::addColumn<QString>("handler");
        QTest::newRow("plays") << true << "playlist";
        // Without a handler nothing looks at the playlist before the relay does.
        QTest::newRow("playlist missing") << false << "";
    }

    // An HLS station of the list, as in the default one (handler "playlist"): harvested by the
    // shipped parser, handed on as one stream, played through the relay. A relay that cannot
    // read it says so on the message line, and the address is not harvested again.
    void hlsStation()
    {
        QFETCH(bool, served);
        QFETCH(QString, handler);
        installParsers();
        TestHttpServer web;
        QVERIFY(web.start());
        // The segments are made in both rows; in the "missing" row they are simply not routed, so
        // the server does not offer them.
        const QString folder = media.filePath("hls");
        QVERIFY(QDir().mkpath(folder));
        QProcess ffmpeg;
        // Six seconds cut at about two seconds each give roughly three segments, and the vod type
        // makes ffmpeg write a finished playlist.
        ffmpeg.start("ffmpeg", {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=duration=6", "-c:a", "aac",
                                "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod", folder + "/index.m3u8"});
        QVERIFY(ffmpeg.waitForFinished(30000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        if (served) {
            for (const QString &name : QDir(folder).entryList(QDir::Files)) {
                QFile file(QDir(folder).filePath(name));
                QVERIFY(file.open(QIODevice::ReadOnly));
                // Playlist and segments lie side by side under /tv/, so the relative names in the
                // playlist resolve to the routes. Each of them is served with the playlist's
                // content type.
                web.route("/tv/" + name.toUtf8(), TestHttpServer::Response::page(file.readAll(), "application/vnd.apple.mpegurl"));
            }
        }
        const QString address = web.baseUrl() + "/tv/index.m3u8";
        Rig rig({{"News", "Loop TV", address, "HLS", handler}});
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Select));
        if (served) {
            QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 30000);
            // The browser shows the station's address, not that of the relay the player reads
            // from.
            QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamUrl), address);
            QVERIFY(rig.messages.received.isEmpty());
            QVERIFY(rig.browser->handlePressedKey(BrowserKey::Escape));
            QTRY_VERIFY_WITH_TIMEOUT(status(rig) == "stopped" || status(rig) == "idle", 10000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(rig.messages.texts().filter("HLS relay").size(), qsizetype(1), 30000);
            QVERIFY2(rig.messages.received.last().first.startsWith("HLS relay: the stream cannot be read"),
                     qPrintable(rig.messages.received.last().first));
            QCOMPARE(rig.messages.received.last().second, address);
            QCOMPARE(status(rig), QStringLiteral("failed"));
            // The status is already "failed"; the extra wait gives a second attempt time to show
            // itself as a second message.
            QTest::qWait(1500);
            QCOMPARE(rig.messages.texts().filter("HLS relay").size(), qsizetype(1));
        }
        QCOMPARE(rig.browser->getTreeMode(), int(TreeMode::StreamList)); // not listed
    }

    void externalMediaAndPlaylist_data()
    {
        QTest::addColumn<bool>("asPlaylist");
        QTest::newRow("media file") << false;
        QTest::newRow("m3u naming it") << true;
    }

    // Hands in an address from outside the station list, once the tone itself and once a playlist
    // naming it. Both ways must end in the same stream address.
    void externalMediaAndPlaylist()
    {
        QFETCH(bool, asPlaylist);
        QString uri = tone;
        if (asPlaylist) {
            uri = media.filePath("list.m3u");
            // The file object lives only in this block, so its buffer is written out and the file
            // closed before the browser reads it.
            QFile list(uri);
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write("#EXTM3U\n#EXTINF:3,Tone\n" + tone.toLocal8Bit() + "\n");
        }
        // No stations are given, so what plays can come only from the address handed in.
        Rig rig({});
        // The method is called by name through the meta-object system. A renamed method or a
        // changed parameter type still compiles and shows up as false here.
        QVERIFY(QMetaObject::invokeMethod(rig.browser.get(), "handleExternalURI", Q_ARG(QString, uri)));
        QTRY_COMPARE_WITH_TIMEOUT(status(rig), QStringLiteral("playing"), 10000);
        // For the playlist row this is the file named inside it, not the playlist's own path.
        QCOMPARE(rig.browser->getStreamParameter(StreamBrowser::StreamUrl), tone);
        QVERIFY(rig.browser->handlePressedKey(BrowserKey::Escape));
        QVERIFY(reached(rig, QStringLiteral("stopped"), 10000));
        QVERIFY(rig.messages.received.isEmpty());
    }
};

// The class with Q_OBJECT stands in this source file and not in a header, so the generated moc
// code is included after it, where the class is fully defined.
QTEST_MAIN(TestBrowserMplayer)
#include "tst_browser_mplayer.moc"
