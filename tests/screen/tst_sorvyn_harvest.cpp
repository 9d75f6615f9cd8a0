/*
 * Runs one stream screen against a temporary setup with a single page entry, and checks what the
 * theme's fields hold as the page's links are opened and left. Setup must finish before the test
 * slot, since the helpers read the screen's theme directly. Key actions go in through
 * processAction, and the results are read back from the named panels rather than from pixels.
 */
#include <QtTest>

#include "../harvester/harvestertestenv.h"
#include "screentestenv.h"
#include "browser/streambrowser.h"
#include "layerset.h"
#include "screen/sorvyn.h"
#include "uistatusbartype.h"
#include "uitexttype.h"
#include "xmlparse.h"
#include "zelvmainwindow.h"

// The stream screen showing the links of a harvested page through its ordinary lists, with the
// fake parser script; and leaving them again.
class TestSorvynHarvest : public QObject
{
    Q_OBJECT

    QTemporaryDir shared;
    // Built as the last step of initTestCase; the helpers below dereference it without a null
    // check.
    Sorvyn *screen = nullptr;

    QString text(const QString &name) const
    {
        LayerSet *set = screen->getTheme()->GetSet(QStringLiteral("browse_panel"));
        auto *field = set ? qobject_cast<UITextType *>(set->GetType(name)) : nullptr;
        // An absent panel or field gives "<missing>", so a check for an empty string cannot pass
        // merely because the theme lacks the field.
        return field ? field->GetText() : QStringLiteral("<missing>");
    }
    QString dynText(const QString &name) const
    {
        LayerSet *set = screen->getTheme()->GetSet(QStringLiteral("dyn_panel"));
        auto *field = set ? qobject_cast<UITextType *>(set->GetType(name)) : nullptr;
        return field ? field->GetText() : QStringLiteral("<missing>");
    }
    bool cursorShown() const
    {
        LayerSet *set = screen->getTheme()->GetSet(QStringLiteral("browse_panel"));
        UIType *cursor = set ? set->GetType(QStringLiteral("item_cursor")) : nullptr;
        // A missing cursor also counts as not shown, so the negative check below means something
        // only beside the positive ones around it.
        return cursor && !cursor->isHidden();
    }
    int harvestLed() const
    {
        LayerSet *set = screen->getTheme()->GetSet(QStringLiteral("status_panel"));
        auto *led = set ? qobject_cast<UIStatusBarType *>(set->GetType(QStringLiteral("harvestled"))) : nullptr;
        // -1 marks a missing lamp, distinct from 0, the value expected once the links are left.
        return led ? led->GetUsed() : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(shared.isValid());
        QVERIFY(ScreenTestEnv::installShared(shared, QStringLiteral(QUIVANER_FIXTURES "/browser/player.xml")));
        QVERIFY(ScreenTestEnv::installUserFiles({{"Pages", "Page", "http://page.test/list", "page descr", "*page"}}));
        QVERIFY(HarvesterTestEnv::installFakeParser());
        // Three items in the parser's output become rows "Stream 0" to "Stream 2", which leaves
        // item4 empty.
        QVERIFY(HarvesterTestEnv::setOutput(HarvesterTestEnv::itemsDocument(3)));
        ScreenTestEnv::useTheme(ScreenTestEnv::themeDir());
        screen = new Sorvyn(GetZelvMainWindow(), "stream");
    }

    void cleanupTestCase()
    {
        // Deleting null is harmless, so this also works when setup stopped before the screen was
        // built.
        delete screen;
        screen = nullptr;
    }

    void linksShownAndLeft()
    {
        QCOMPARE(text("folder1"), QStringLiteral("Pages"));
        QVERIFY(screen->processAction(QStringLiteral("SELECT")));
        // The links may arrive after SELECT returns, so this check retries while events run; those
        // after it compare at once.
        QTRY_COMPARE(text("item1"), QStringLiteral("Stream 0"));
        QCOMPARE(text("item2"), QStringLiteral("Stream 1"));
        QCOMPARE(text("item3"), QStringLiteral("Stream 2"));
        QCOMPARE(text("item4"), QString());
        QCOMPARE(text("folder1"), QStringLiteral("Page"));
        QCOMPARE(text("folder2"), QStringLiteral("streams"));
        QCOMPARE(text("harvest_title"), QStringLiteral("Links on Page"));
        QCOMPARE(text("browse_title"), QString());
        QCOMPARE(harvestLed(), 50);
        QVERIFY(cursorShown());

        // "streams" holds no rows: no highlight over nothing, and the right column says
        // what the folder does.
        QVERIFY(screen->processAction(QStringLiteral("NEXTFOLDER")));
        QCOMPARE(text("item1"), QString());
        QVERIFY(!cursorShown());
        QCOMPARE(text("itemposition"), QString());
        QCOMPARE(dynText("selected_name"), QStringLiteral("streams"));
        QCOMPARE(dynText("selected_descr"), QStringLiteral("Leaves the harvested links"));
        QVERIFY(screen->processAction(QStringLiteral("PREVFOLDER")));
        QCOMPARE(text("item1"), QStringLiteral("Stream 0"));
        QVERIFY(cursorShown());

        QVERIFY(screen->processAction(QStringLiteral("ESCAPE")));
        // No retry here: the station list must be back by the time ESCAPE has been processed.
        QCOMPARE(text("folder1"), QStringLiteral("Pages"));
        QCOMPARE(text("folder2"), QString());
        QCOMPARE(text("item1"), QStringLiteral("Page"));
        QCOMPARE(text("harvest_title"), QString());
        QCOMPARE(text("browse_title"), QStringLiteral("Available P2P streams"));
        QCOMPARE(harvestLed(), 0);
    }
};

QTEST_MAIN(TestSorvynHarvest)
#include "tst_sorvyn_harvest.moc"
