/*
 * Builds a popup as large as the main window, with a centred frame that stacks its widgets in a
 * column. addLabel and addWidget fill the frame and centre it again after each addition. ExecPopup
 * then runs the dialog until done() or reject() ends it, and hands the result out twice, through
 * popupDone and as its return value. Measures are meant for 800x600 and are scaled to the real
 * window.
 */
#include "zelvpopupbox.h"

#include "zelvmainwindow.h"
#include "zelvpushbutton.h"
#include "zelvuihelper.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace {
// A theme without a readable popup.qss gives an empty sheet.
QString popupStyleSheet()
{
    QFile file(QDir(GetZelvUI()->GetThemeDir()).filePath(QStringLiteral("popup.qss")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}
} // namespace

ZelvPopupBox::ZelvPopupBox(ZelvMainWindow* parent, const char* name)
    : ZelvDialog(parent, name, false)
    , m_box(new QFrame(this))
    , m_layout(new QVBoxLayout(m_box))
{
    // The whole window is the popup's: it dims what lies beneath and keeps the keyboard.
    setGeometry(mainWindow()->rect());
    // These factors must be set before the fonts and margins below, which use hmult. In a window
    // 1080 high hmult is 1.8, so the margin becomes 43 pixels.
    wmult = float(width()) / 800.0f;
    hmult = float(height()) / 600.0f;
    setAutoFillBackground(false);

    m_box->setObjectName(QStringLiteral("popupbox"));
    m_box->setStyleSheet(popupStyleSheet());
    m_box->setFont(fontOfSize(Medium));
    const int margin = qRound(24 * hmult);
    m_layout->setContentsMargins(margin, margin, margin, margin);
    m_layout->setSpacing(qRound(12 * hmult));
}

QLabel* ZelvPopupBox::addLabel(const QString& caption, int size, bool wrap)
{
    auto* label = new QLabel(caption, m_box);
    label->setObjectName(size == Large ? QStringLiteral("popuptitle") : QStringLiteral("popuplabel"));
    label->setFont(fontOfSize(size));
    label->setWordWrap(wrap);
    label->setFocusPolicy(Qt::NoFocus);
    addWidget(label, false);
    return label;
}

// Labels come here with setAppearance false, as Medium would otherwise overwrite the font they
// were just given. setParent() hides a widget, hence the show() after it. A null widget is
// ignored.
void ZelvPopupBox::addWidget(QWidget* widget, bool setAppearance)
{
    if (!widget)
        return;
    widget->setParent(m_box);
    if (setAppearance) {
        widget->setFont(fontOfSize(Medium));
        widget->setMinimumHeight(qRound(40 * hmult));
    }
    m_layout->addWidget(widget);
    widget->show();
    placeBox();
}

int ZelvPopupBox::ExecPopup(QObject* target, const char* slot)
{
    QMetaObject::Connection c;
    // The caller names its slot as a string, so only the string form can connect it.
    if (target && slot)
        c = connect(this, SIGNAL(popupDone(int)), target, slot);
    placeBox();
    QPointer<ZelvPopupBox> self(this);
    const int result = exec();
    // Deleted while it ran (with its window, say): nothing of it may be touched any more.
    if (!self)
        return -1;
    emit popupDone(result);
    // The connection lasts for one run; otherwise a second ExecPopup with the same target would
    // call its slot twice.
    if (c)
        disconnect(c);
    return result;
}

bool ZelvPopupBox::showOkPopup(ZelvMainWindow* parent, const QString& title, const QString& message)
{
    ZelvMainWindow* window = parent ? parent : GetZelvMainWindow();
    // Nobody could see it or answer it: do not wait for an answer.
    if (!window->isVisible())
        return false;
    ZelvPopupBox popup(window, "okpopup");
    if (!title.isEmpty())
        popup.addLabel(title, Large);
    popup.addLabel(message, Medium, true);
    auto* ok = new ZelvPushButton(QStringLiteral("OK"), &popup);
    popup.addWidget(ok);
    // OK ends with 0 and Escape with -1, which is how the comparison below tells them apart.
    connect(ok, &QPushButton::clicked, &popup, [&popup] { popup.done(0); });
    return popup.ExecPopup() == 0;
}

void ZelvPopupBox::Show()
{
    ZelvDialog::Show();
    // Moves the focus on to a child unless one inside the popup already has it. With no focus
    // widget at all, isAncestorOf() is false and the focus moves too.
    if (QApplication::focusWidget() == this || !isAncestorOf(QApplication::focusWidget()))
        focusNextPrevChild(true);
}

void ZelvPopupBox::reject()
{
    done(-1);
}

void ZelvPopupBox::keyPressEvent(QKeyEvent* event)
{
    QStringList actions;
    // Jumps are turned off, so a jump key cannot open another screen from within the popup.
    mainWindow()->TranslateKeyPress(QStringLiteral("Global"), event, actions, false);
    for (const QString& action : actions) {
        if (action == QLatin1String("ESCAPE")) {
            reject();
            return;
        }
        if (action == QLatin1String("UP")) {
            focusNextPrevChild(false);
            return;
        }
        if (action == QLatin1String("DOWN") || action == QLatin1String("SELECT")) {
            // Enter in a line edit moves on to the button below it.
            focusNextPrevChild(true);
            return;
        }
    }
    // Keys without a meaning here go straight to QFrame, passing over ZelvDialog.
    QFrame::keyPressEvent(event);
}

void ZelvPopupBox::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 150));
}

void ZelvPopupBox::resizeEvent(QResizeEvent* event)
{
    ZelvDialog::resizeEvent(event);
    placeBox();
}

// The width limits come before adjustSize(), which then has to respect them: in a popup 800 wide
// the box gets 480 to 640. The position is relative to the popup, so its own rect() gives the
// centre.
void ZelvPopupBox::placeBox()
{
    m_box->setMinimumWidth(qRound(width() * 0.6)); // room for a stream address
    m_box->setMaximumWidth(qRound(width() * 0.8));
    m_box->adjustSize();
    QRect r = m_box->rect();
    r.moveCenter(rect().center());
    m_box->move(r.topLeft());
}

// A size that is neither Large nor Small counts as Medium. At hmult 1.8 Medium gives 40 pixels (22
// * 1.8, rounded), and no font goes below 8.
QFont ZelvPopupBox::fontOfSize(int size) const
{
    QFont f(QStringLiteral("DejaVu Sans"));
    const int px = size == Large ? 30 : size == Small ? 18 : 22;
    f.setPixelSize(qMax(8, qRound(px * hmult)));
    if (size == Large)
        f.setBold(true);
    return f;
}
