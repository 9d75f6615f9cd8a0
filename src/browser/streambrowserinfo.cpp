// The information list about the current stream item, and the text viewer.
#include "streambrowser.h"

#include "browser/viewerwindow.h"
#include "tree/streamfolder.h"
#include "tree/streamitem.h"

namespace {

// Splits a meta data entry into title, kind and value: "Genre(stsep)inline(stsep)Jazz" becomes the
// row "Genre: Jazz".
const QString metaSeparator = QStringLiteral("(stsep)");

// Returns the new row so that the caller can set its action or replace the "I" prefix, as
// setInfoMode does for rows the viewer can open.
StreamItem *addInfoRow(StreamFolder *folder, const QString &title, const QString &descr)
{
    auto *row = new StreamItem(folder, title, QStringLiteral(""), descr, QStringLiteral(""));
    row->setPrefix(QStringLiteral("I"));
    return row;
}

} // namespace

// Enters or leaves the information list. While the list is shown, any call leaves it, whatever the
// argument, so the Inspect key works as a toggle; outside it, false does nothing.
void StreamBrowser::setInfoMode(bool on)
{
    QString folder, name, url, descr, handler, pserv;
    QStringList content;
    getCurrentStreamObjectDetails(folder, name, url, descr, handler, content, pserv);
    // Placeholders for display, so that no row ends in an empty value. The one for the address is
    // undone before titles are looked up.
    for (QString *value : {&name, &folder, &url, &descr, &pserv}) {
        if (value->isEmpty())
            *value = QStringLiteral("-");
    }
    if (handler.isEmpty())
        handler = QStringLiteral("default");

    if (treeMode == TreeMode::InformationList) {
        // Back to the tree the list was built from: the stored streams or a harvested page.
        // The mode goes first: the screen redraws on these signals and asks for it.
        currentTree = treeOfMode(previousTreeMode);
        treeMode = previousTreeMode;
        emit eventItemTreeSwitchedTo(treeMode);
        emit eventValuesUpdated(ValuesUpdate::FolderList);
        emit eventValuesUpdated(ValuesUpdate::ItemList);
        return;
    }
    if (!on)
        return;

    // The same tree is used for each information list. Clearing it is possible here because the
    // branch above has returned if it was the one on screen.
    infoTree.clearObjectList();
    auto *information = new StreamFolder(QStringLiteral("information"));
    information->setValue(QStringLiteral("caption"), QStringLiteral("Information: ") + name);
    information->setValue(QStringLiteral("descr"), QStringLiteral("The items in this folder represent ...\n"));
    infoTree.addObjectToList(information);

    auto *back = new StreamFolder(QStringLiteral("return"));
    back->setValue(QStringLiteral("caption"), QStringLiteral("Leave information list"));
    back->setValue(QStringLiteral("descr"),
                   QStringLiteral("After selecting this folder the player will return to the previous state"));
    // With no item in this folder, selectedObject returns the folder itself, so Select reaches
    // this action and checkFolderCommand calls setInfoMode(false).
    back->setAction(FolderAction::LeaveInformation);
    infoTree.addObjectToList(back);

    const QString info = QStringLiteral("info");
    addInfoRow(information, QStringLiteral("folder: ") + folder, info)->setAction(FolderAction::NoCommand);
    addInfoRow(information, QStringLiteral("url: ") + url, info)->setAction(FolderAction::NoCommand);
    addInfoRow(information, QStringLiteral("descr: ") + descr, info)->setAction(FolderAction::NoCommand);
    addInfoRow(information, QStringLiteral("handler: ") + handler, info)->setAction(FolderAction::NoCommand);
    addInfoRow(information, QStringLiteral("pserv: ") + pserv, info)->setAction(FolderAction::NoCommand);
    // The "-" placeholder is turned back into an empty address, for which addLastTitlesTo adds no
    // rows.
    addLastTitlesTo(information, url == QLatin1String("-") ? QString() : url);

    const QString meta = QStringLiteral("meta data");
    for (const QString &entry : std::as_const(content)) {
        const QStringList parts = entry.isEmpty() ? QStringList() : entry.split(metaSeparator);
        // An entry needs title, kind and value. A shorter or empty one gets an error row and the
        // loop goes on, so one bad entry does not cost the others.
        if (parts.size() < 3) {
            addInfoRow(information, QStringLiteral("unknowm (meta data parsing error)"), meta)->setAction(FolderAction::NoCommand);
            continue;
        }
        const QString &kind = parts[1];
        QString title = parts[0];
        // An inline value is shown in the row itself; html and text values are left to the viewer.
        if (kind == QLatin1String("inline"))
            title += QStringLiteral(": ") + parts[2];
        StreamItem *row = addInfoRow(information, title, meta);
        // showHtmlViewer reads the value from here when the row is selected.
        row->appendContent(parts[2]);
        if (kind == QLatin1String("html") || kind == QLatin1String("text")) {
            row->setPrefix(QStringLiteral("H"));
            row->setAction(FolderAction::ShowViewer);
        }
    }

    currentTree = &infoTree;
    // Saved before treeMode is overwritten, or leaving would lead back to the information list.
    // The branch at the top keeps that mode from being saved here.
    previousTreeMode = treeMode;
    treeMode = TreeMode::InformationList;
    emit eventItemTreeSwitchedTo(TreeMode::InformationList);
    emit eventValuesUpdated(ValuesUpdate::FolderList);
    emit eventValuesUpdated(ValuesUpdate::ItemList);
}

// Shows the first content entry of the selected item and does nothing when there is no item or no
// content. The text is a local copy because showViewer takes a non-const reference.
void StreamBrowser::showHtmlViewer()
{
    StreamItem *item = currentItem();
    if (!item || item->getContentList().isEmpty())
        return;
    QString text = item->getContentList().first();
    showViewer(text);
}

void StreamBrowser::showViewer(QString &text)
{
    if (viewer)
        viewer->setContent(text);
}

void StreamBrowser::hideViewer()
{
    if (viewer)
        viewer->hide();
}

// The rectangle is kept even without a viewer; an existing one is moved at once.
void StreamBrowser::setViewerRect(QRect &rect)
{
    viewerRect = rect;
    if (viewer)
        viewer->setGeometry(rect);
}

// Only remembered: unlike setViewerRect, this leaves an existing viewer as it is.
void StreamBrowser::setViewerMaxRect(QRect &rect)
{
    viewerMaxRect = rect;
}
