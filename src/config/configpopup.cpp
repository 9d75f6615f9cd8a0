#include "config/configpopup.h"

#include "zelvlineedit.h"
#include "zelvpopupbox.h"
#include "zelvpushbutton.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPointer>

#include <algorithm>

#include "zelvmainwindow.h"

namespace {
// Enter on the list picks the entry under the cursor; the list itself moves with Up and Down.
class PickOnSelect : public QObject
{
public:
    PickOnSelect(ZelvPopupBox* box, QListWidget* list)
        : QObject(list)
        , m_box(box)
        , m_list(list)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_list || !ConfigPopup::isSelectKey(m_box->mainWindow(), event))
            return false;
        m_box->done(m_list->currentRow());
        return true;
    }

private:
    ZelvPopupBox* m_box;
    QListWidget* m_list;
};
} // namespace

int ConfigPopup::choose(ZelvMainWindow* window, const QString& caption, const QStringList& choices,
                        int focused)
{
    QPointer<ZelvPopupBox> box = new ZelvPopupBox(window, "configchoice");
    box->addLabel(caption, ZelvPopupBox::Medium, true);
    // A list, not a button each: it scrolls, so any number of choices fits the screen.
    auto* list = new QListWidget(box);
    list->addItems(choices);
    list->setCurrentRow(std::clamp(focused, 0, int(choices.size()) - 1));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->addWidget(list, true);
    list->ensurePolished();
    const int rowHeight = std::max(1, list->sizeHintForRow(0));
    const int room = std::max(3, int(box->height() * 0.6) / rowHeight);
    const int rows = std::min(int(choices.size()), room);
    const int frame = list->height() - list->viewport()->height() + 2 * list->frameWidth();
    list->setFixedHeight(rows * rowHeight + std::max(frame, 2 * list->frameWidth() + 8));
    // As wide as the longest choice, as far as the box may grow.
    list->setMinimumWidth(std::min(list->sizeHintForColumn(0) + 4 * list->frameWidth() + 24,
                                   int(box->width() * 0.8) - 60));
    list->installEventFilter(new PickOnSelect(box, list));
    list->setFocus();
    const int result = box->ExecPopup();
    // The box may have gone with its window while it ran.
    if (box)
        box->deleteLater();
    return result >= 0 && result < choices.size() ? result : -1;
}

bool ConfigPopup::askText(ZelvMainWindow* window, const QString& label, QString& text)
{
    QPointer<ZelvPopupBox> box = new ZelvPopupBox(window, "configtext");
    box->addLabel(label, ZelvPopupBox::Medium, false);
    auto* edit = new ZelvLineEdit(box, "");
    edit->setText(text);
    box->addWidget(edit, true);
    auto* ok = new ZelvPushButton(box);
    ok->setCheckable(false);
    ok->setText(QStringLiteral("OK"));
    box->addWidget(ok, true);
    QObject::connect(ok, &QPushButton::clicked, box, [box] { box->done(0); });
    // Typing replaces the default, Enter moves on to OK.
    edit->setFocus();
    edit->selectAll();
    const int result = box->ExecPopup();
    if (!box)
        return false;
    const QString answer = edit->text();
    box->deleteLater();
    if (result != 0)
        return false;
    text = answer;
    return true;
}

bool ConfigPopup::confirm(ZelvMainWindow* window, const QString& caption, const QString& yes)
{
    return choose(window, caption, {yes, QStringLiteral("no, keep it")}, 1) == 0;
}

bool ConfigPopup::isSelectKey(ZelvMainWindow* window, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    QStringList actions;
    window->TranslateKeyPress(QStringLiteral("Global"), static_cast<QKeyEvent*>(event), actions, false);
    return actions.contains(QLatin1String("SELECT"));
}
