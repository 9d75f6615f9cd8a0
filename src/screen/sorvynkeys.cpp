/*
 * Turns keys, browser requests and player messages into actions on the stream screen. A key is
 * translated into action names, which processAction either carries out itself or passes to the
 * browser as a code. Messages go through slotUserMessage, which shares the guard timer,
 * pendingRestart and messageOwner with the slots that clear or replace the text. Slots change
 * theme fields, mark sections invalid and mostly call updateInvalidated to get them repainted. The
 * storage dialog and the parameter box run their own event loops, so other slots can run while
 * they are open.
 */
#include "sorvyn.h"

#include "common/diagnostics.h"

#include "browser/streambrowser.h"
#include "config/storageconfig.h"
#include "speech/speaker.h"
#include "storage/recordfields.h"
#include "storage/reposstorage.h"
#include "storage/selectstorages.h"
#include "storage/settings.h"
#include "storage/storageident.h"
#include "storage/streamstorage.h"

#include "layerset.h"
#include "uitextbuttontype.h"
#include "uitexttype.h"
#include "xmlparse.h"
#include "zelvlineedit.h"
#include "zelvmainwindow.h"
#include "zelvpopupbox.h"
#include "zelvpushbutton.h"

#include <QCoreApplication>
#include <QHash>
#include <QKeyEvent>
#include <QTimer>

namespace {
const QString kStatusPanel = QStringLiteral("status_panel");

int actionCode(const QString& action)
{
    // Built once, at the first call, and then shared by later ones.
    static const QHash<QString, int> codes = {
        {QStringLiteral("PREVITEM"), BrowserKey::PrevItem},
        {QStringLiteral("NEXTITEM"), BrowserKey::NextItem},
        {QStringLiteral("PREVFOLDER"), BrowserKey::PrevFolder},
        {QStringLiteral("NEXTFOLDER"), BrowserKey::NextFolder},
        {QStringLiteral("SELECT"), BrowserKey::Select},
        {QStringLiteral("ESCAPE"), BrowserKey::Escape},
        {QStringLiteral("END"), BrowserKey::End},
        {QStringLiteral("FULLSCREEN"), BrowserKey::FullScreen},
        {QStringLiteral("PAUSE"), BrowserKey::Pause},
        {QStringLiteral("VOLDN"), BrowserKey::VolumeDown},
        {QStringLiteral("VOLUP"), BrowserKey::VolumeUp},
        {QStringLiteral("MUTE"), BrowserKey::Mute},
        {QStringLiteral("FORWARD"), BrowserKey::Forward},
        {QStringLiteral("REWIND"), BrowserKey::Rewind},
        {QStringLiteral("MARK"), BrowserKey::Mark},
        {QStringLiteral("STOREMARKED"), BrowserKey::StoreMarked},
        {QStringLiteral("INSPECT"), BrowserKey::Inspect},
        {QStringLiteral("AVDEC"), BrowserKey::AvDelayDec},
        {QStringLiteral("AVINC"), BrowserKey::AvDelayInc},
        {QStringLiteral("VOTE"), BrowserKey::Vote},
        {QStringLiteral("RECORD"), BrowserKey::Record},
        {QStringLiteral("SLEEP"), BrowserKey::Sleep},
        {QStringLiteral("LIKE"), BrowserKey::Like},
        {QStringLiteral("SCHEDULE"), BrowserKey::Schedule},
        {QStringLiteral("EDITITEM"), BrowserKey::EditItem},
    };
    // An unknown action becomes NoKey, which processAction still hands to the browser; the
    // browser's answer then decides whether the key counts as handled.
    return codes.value(action, BrowserKey::NoKey);
}

// The arrows move in the lists; "" for every other action.
QString navigationAction(const QString& action)
{
    if (action == QLatin1String("LEFT"))
        return QStringLiteral("PREVFOLDER");
    if (action == QLatin1String("RIGHT"))
        return QStringLiteral("NEXTFOLDER");
    if (action == QLatin1String("UP"))
        return QStringLiteral("PREVITEM");
    if (action == QLatin1String("DOWN"))
        return QStringLiteral("NEXTITEM");
    return QString();
}
} // namespace

// One key may stand for several actions: they are tried in order and the first one handled ends
// the search. If none is, the base class gets the event.
void Sorvyn::keyPressEvent(QKeyEvent* event)
{
    QStringList actions;
    mainWindow()->TranslateKeyPress(QStringLiteral("Stream"), event, actions, true);
    if (actions.isEmpty()) {
        ZelvDialog::keyPressEvent(event);
        return;
    }
    for (const QString& action : std::as_const(actions)) {
        const QString navigation = navigationAction(action);
        bool handled = false;
        if (!navigation.isEmpty()) {
            playerState.browserActivityDetected();
            // With a video on screen the cursor must not move unseen: pressing Down brings the
            // lists back, and it takes a second press to go to the next item.
            if (playerState.getVideoStatus() != PlayerState::VideoHidden) {
                // The first browsing key only uncovers the lists.
                browser->hideVideo();
                invalidateSection(AllSections);
                updateInvalidated();
            } else {
                handled = processAction(navigation);
            }
        } else {
            handled = processAction(action);
        }
        if (handled)
            return;
    }
    ZelvDialog::keyPressEvent(event);
}

// Speech and the storage dialog belong to the screen and are dealt with here; other actions go to
// the browser as a code. The result tells keyPressEvent whether to stop.
bool Sorvyn::processAction(QString action)
{
    if (action == QLatin1String("SPEECH")) {
        toggleSpeech();
        return true;
    }
    if (action == QLatin1String("CONFIG")) {
        openStorageDialog();
        return true;
    }
    int code = actionCode(action);
    // The comparison is for exactly ShowVideo: if the mask holds anything else as well, Select
    // keeps its usual meaning in the lists.
    if (code == BrowserKey::Select && playerState.getShownMask() == PlayerState::ShowVideo)
        code = BrowserKey::SelectOverVideo;
    if (code == BrowserKey::EditItem) {
        // The form is drawn in the list: it must be in sight.
        playerState.browserActivityDetected();
        if (playerState.getVideoStatus() != PlayerState::VideoHidden)
            browser->hideVideo();
        invalidateSection(AllSections);
    }
    const bool handled = browser->handlePressedKey(code);
    showTimers(); // a recording or sleep key shows at once
    return handled;
}

// Runs the storage dialog to its end, then compares the default repository before and after, and
// reloads the stream list only if its name or path has changed.
void Sorvyn::openStorageDialog()
{
    // exec handles events while the dialog is open, so this can be called again; the second call
    // then does nothing.
    if (storageDialog)
        return;
    // A video window would stand over the dialog.
    if (playerState.getVideoStatus() != PlayerState::VideoHidden)
        browser->hideVideo();
    QVector<QString> activeBefore;
    repository->getDefaultRepository(activeBefore);
    StorageConfig dialog(mainWindow(), "storage", streamStorage.get(), repository.get());
    storageDialog = &dialog;
    dialog.exec();
    storageDialog = nullptr;
    // Another list made active in the dialog is the one the screen shows from now on.
    QVector<QString> activeAfter;
    // value() gives an empty string for an index that does not exist, so having had no default
    // before counts as a change once there is one. With no default afterwards the list stays as it
    // is.
    if (repository->getDefaultRepository(activeAfter)
        && (activeAfter.value(RepositoryField::Name) != activeBefore.value(RepositoryField::Name)
            || activeAfter.value(RepositoryField::Path) != activeBefore.value(RepositoryField::Path))) {
        // The same two steps as in the constructor, in the same order: the storages must be
        // selected before the list can be loaded from them.
        selectStorages(repository.get(), streamStorage.get(), StorageIdent::StreamScreen);
        QString error;
        if (!browser->loadStreamList(error))
            reportEvent(error);
    }
    // Back on the stream screen, which takes the keys again.
    setFocus();
    playerState.browserActivityDetected();
    invalidateSection(AllSections);
    updateInvalidated();
}

// The switch takes effect in the running settings first and is then stored. If storing fails, the
// reason is shown but speech stays switched for this run.
void Sorvyn::toggleSpeech()
{
    speechOn = !speechOn;
    Settings settings = Settings::current();
    settings.setValue(Settings::Speech, speechOn ? 1 : 0);
    Settings::setCurrent(settings);
    QString reason;
    if (!Settings::storeValue(Settings::defaultPath(), Settings::Speech, speechOn ? 1 : 0, reason))
        reportEvent(QStringLiteral("The speech setting could not be kept: ") + reason);
    else
        reportEvent(speechOn ? QStringLiteral("Speech on") : QStringLiteral("Speech off"));
    // Said directly, since speakSelected is silent once speechOn is false. Forgetting the last row
    // lets the same row be spoken again later.
    if (!speechOn) {
        speaker->say(QStringLiteral("Speech off"));
        lastSpokenRow.clear();
        return;
    }
    QString name;
    QString address;
    QString descr;
    browser->getCurrentObjectDetails(name, address, descr, false);
    // Forced, so the current row is read out even if it was the last one spoken.
    speakSelected(name, descr, true);
}

void Sorvyn::speakSelected(const QString& name, const QString& descr, bool force)
{
    if (!speechOn)
        return;
    // The line break keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would
    // look like the same row.
    const QString row = name + QLatin1Char('\n') + descr;
    if (!force && row == lastSpokenRow)
        return;
    lastSpokenRow = row;
    // Forced with the name "Jazz" and the description "Live", the text is "Speech on. Jazz. Live";
    // without a description it ends after the name.
    QString text = force ? QStringLiteral("Speech on. ") : QString();
    text += name;
    if (!descr.isEmpty())
        text += QStringLiteral(". ") + descr;
    speaker->say(text);
}

// Key presses meant for another watched object are redirected to this screen, and returning true
// keeps them from that object. Other events take the usual way.
bool Sorvyn::eventFilter(QObject* watched, QEvent* event)
{
    // Sending the screen's own keys back to itself would never end.
    if (watched && watched != this && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // P is swallowed: neither the watched object nor the screen gets it.
        if (key->key() == Qt::Key_P)
            return true;
        // The copy can live on the stack because sendEvent returns only after it has been handled.
        QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text(),
                       key->isAutoRepeat(), ushort(key->count()));
        QCoreApplication::sendEvent(this, &copy);
        return true;
    }
    return ZelvDialog::eventFilter(watched, event);
}

// Shows a message and has it cleared by the guard timer after at least five seconds.
void Sorvyn::slotUserMessage(QString& msg, QString& info)
{
    loadField(kStatusPanel, QStringLiteral("message"), msg);
    loadField(kStatusPanel, QStringLiteral("custominfo"), info);
    messageOwner = MessageOwner::UserMessage;
    if (!guardTimer->isActive()) {
        guardTimer->setSingleShot(true);
        guardTimer->start(5000);
    } else {
        // The running timer is not restarted; the flag grants one more full period when it ends.
        // Example: messages at 0 s and 3 s: the timer fires at 5 s, runs again and clears the text
        // at 10 s, so the second one stays for 7 s. Further messages in the same period set the
        // same flag and add no more time.
        pendingRestart = true;
    }
    invalidateSection(TopSection);
    updateInvalidated();
}

void Sorvyn::reportEvent(QString msg)
{
    // The slot takes references and so needs a named string; being empty, it also clears the
    // custominfo field.
    QString info;
    slotUserMessage(msg, info);
}

void Sorvyn::slotPlayerServiceDataError(QString error)
{
    reportEvent(error);
}

void Sorvyn::slotGuardInfoField()
{
    // A newer message came during this period: the flag is used up and the text stays for another
    // five seconds.
    if (pendingRestart) {
        pendingRestart = false;
        guardTimer->setSingleShot(true);
        guardTimer->start(5000);
        return;
    }
    loadField(kStatusPanel, QStringLiteral("message"), QString());
    loadField(kStatusPanel, QStringLiteral("custominfo"), QString());
    messageOwner = MessageOwner::Nobody;
    invalidateSection(TopSection);
    updateInvalidated();
}

// The end of a harvest also sets the stream status to idle and runs the tree-switch slot for the
// current tree again, so that the lists show what was harvested. The status field reads
// "harvesting" while busy and is emptied otherwise.
void Sorvyn::slotHarvesterBusy(bool busy, QString message)
{
    QString status;
    if (busy) {
        status = QStringLiteral("harvesting");
        loadBar(kStatusPanel, QStringLiteral("harvestled"), 100);
    } else {
        playerState.streamStatusChanged(QStringLiteral("idle"));
        invalidateSection(BotSection);
        slotItemTreeSwitchedTo(currentItemTree);
    }
    if (!message.isEmpty()) {
        loadField(kStatusPanel, QStringLiteral("message"), message);
        messageOwner = MessageOwner::Harvester;
    } else if (messageOwner == MessageOwner::Harvester) {
        loadField(kStatusPanel, QStringLiteral("message"), QString());
    }
    loadField(kStatusPanel, QStringLiteral("status"), status);
    invalidateSection(TopSection);
    updateInvalidated();
}

// Handles three kinds of parameter, tested in this order: a name beginning with "button" labels a
// button, the type "command" is passed on as a restart key, and the rest is text for a field of
// that name.
void Sorvyn::slotPlayerServiceParameter(QString name, QString type, QString value)
{
    playerServiceFlag = true;
    if (name.left(6) == QLatin1String("button")) {
        if (LayerSet* audio = theme->GetSet(QStringLiteral("audio_panel"))) {
            if (auto* button = qobject_cast<UITextButtonType*>(audio->GetType(name))) {
                button->setText(value);
                // Buttons are hidden by LoadWindow and appear with their first text.
                if (button->isHidden())
                    button->show();
            }
        }
        return;
    }
    if (type == QLatin1String("command")) {
        browser->handlePressedKey(BrowserKey::Restart);
        return;
    }
    if (UITextType* field = findTtype(name)) {
        field->SetText(value);
        // Taking ownership keeps a later empty harvester message from wiping this text.
        if (name == QLatin1String("message"))
            messageOwner = MessageOwner::PlayerService;
    }
    invalidateSection(BotSection);
}

// Common to the three buttons: releases the button, sends its name to the player service as the
// command, and has the bottom section repainted now and again half a second later.
void Sorvyn::playerButtonPushed(UITextButtonType* button, const QString& command)
{
    invalidateSection(BotSection);
    updateInvalidated();
    if (button)
        button->unPush();
    browser->signalPlayerService(command);
    // Tied to this object, so the call is dropped if the screen is deleted within the half second.
    QTimer::singleShot(500, this, &Sorvyn::playerButtonsReset);
}

void Sorvyn::playerButton1Pushed()
{
    playerButtonPushed(button1, QStringLiteral("button1"));
}

void Sorvyn::playerButton2Pushed()
{
    playerButtonPushed(button2, QStringLiteral("button2"));
}

void Sorvyn::playerButton3Pushed()
{
    playerButtonPushed(button3, QStringLiteral("button3"));
}

void Sorvyn::playerButtonsReset()
{
    invalidateSection(BotSection);
    updateInvalidated();
}

// Pushes a button by its number, 1 to 3, while the player panel alone is shown. Other numbers,
// buttons the theme lacks and hidden ones are ignored.
void Sorvyn::playerButtonPush(int button)
{
    if (playerState.getShownMask() != PlayerState::ShowPlayer)
        return;
    UITextButtonType* target = button == 1 ? button1 : button == 2 ? button2 : button == 3 ? button3 : nullptr;
    if (target && !target->isHidden())
        target->push();
}

void Sorvyn::slotEditString(QString& line, QString label, bool& cancelled)
{
    // The line serves as the default text and as the answer. The call returns after the box has
    // closed, so the sender can read both references at once.
    line = popParameterBox(line, label, cancelled);
}

// Asks for one line of text and waits for the answer. After a cancel the text in the box is still
// returned, so the caller must look at cancelled before using it.
QString Sorvyn::popParameterBox(QString text, QString label, bool& cancelled)
{
    popup = new ZelvPopupBox(mainWindow(), "");
    popup->addLabel(label, ZelvPopupBox::Medium, false);

    lineEdit = new ZelvLineEdit(popup, "");
    lineEdit->setText(text);
    popup->addWidget(lineEdit, true);

    auto* ok = new ZelvPushButton(popup);
    ok->setCheckable(false);
    ok->setText(QStringLiteral("OK"));
    popup->addWidget(ok, true);
    connect(ok, &QPushButton::clicked, this, &Sorvyn::slotPopResponse);
    // The keys go to the text first: typing replaces the default, Space is a blank.
    lineEdit->setFocus();
    lineEdit->selectAll();

    // OK ends the box through slotPopResponse with 0, so that -1 stands for a box left without
    // confirming.
    cancelled = popup->ExecPopup(nullptr, nullptr) == -1;

    // The box may have gone with its window while it ran.
    const QString result = popup ? lineEdit->text() : text;
    // popup is a QPointer and turns null if the box was deleted meanwhile. lineEdit is a plain
    // pointer to a child of the box, so it is read only while popup is set, and must be cleared
    // along with it.
    if (popup)
        popup->deleteLater();
    popup = nullptr;
    lineEdit = nullptr;
    return result;
}

void Sorvyn::slotPopResponse()
{
    popResponder = sender();
    // Ends the event loop in which popParameterBox is waiting.
    if (popup)
        popup->done(0);
}

void Sorvyn::slotFetchReady(bool error, QString& data)
{
    // On an error, data holds the reason rather than fetched content, and the lists are left
    // alone.
    if (error) {
        Diagnostics::errorLine(QStringLiteral("requester error: ") + data);
        return;
    }
    invalidateSection(MidSection);
    // Outside harvest mode the section is just marked, and is redrawn with the next
    // updateInvalidated from elsewhere.
    if (harvestMode)
        updateInvalidated();
}
