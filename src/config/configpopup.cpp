#include "config/configpopup.h"

#include "zelvlineedit.h"
#include "zelvpopupbox.h"
#include "zelvpushbutton.h"

#include <QPointer>

int ConfigPopup::choose(ZelvMainWindow* window, const QString& caption, const QStringList& choices,
                        int focused)
{
    QPointer<ZelvPopupBox> box = new ZelvPopupBox(window, "configchoice");
    box->addLabel(caption, ZelvPopupBox::Medium, true);
    ZelvPushButton* start = nullptr;
    for (int i = 0; i < choices.size(); ++i) {
        auto* button = new ZelvPushButton(choices.at(i), box);
        box->addWidget(button, true);
        QObject::connect(button, &QPushButton::clicked, box, [box, i] { box->done(i); });
        if (i == focused || !start)
            start = button;
    }
    if (start)
        start->setFocus();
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
