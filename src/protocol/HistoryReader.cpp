#include "protocol/HistoryReader.h"

#include "data/UploadQueue.h"
#include "protocol/AnswerEnvelope.h"

namespace {

void mergeAction(UploadQueue& group, const XmlNode& action)
{
    XmlNode number = action.selectSingleNode(u"groupItemNum");
    auto entry = group.files.find(XmlDocument::nodeNumber(number));
    if (entry == group.files.end())
        return;
    // Site and group key are compared only when the action carries them; without them the number
    // alone decides.
    if (XmlNode site = action.selectSingleNode(u"site"); site && XmlDocument::nodeText(site) != group.texts.site)
        return;
    if (XmlNode key = action.selectSingleNode(u"groupkey"); key && !XmlDocument::nodeText(key).equalsNoCase(group.texts.groupKey))
        return;
    XmlNode result = action.selectSingleNode(u"result");
    // Without a result the action tells nothing about arrival, so the entry keeps its state.
    if (!result)
        return;
    UploadFileEntry& file = entry->second;
    file.statusText = XmlDocument::attributeValue(result, u"status");
    if (file.statusText == WString(u"failure")) {
        file.status = UFS_FAILED;
        if (XmlNode error = result.selectSingleNode(u"error")) {
            file.errorCode = XmlDocument::attributeValue(error, u"code");
            file.errorText = XmlDocument::nodeText(error);
        }
    } else {
        file.status = UFS_DONE;
    }
}

} // namespace

bool readHistory(UploadQueue& group, const WString& answer)
{
    if (!group.loadDocument(answer, XmlSource::Text))
        return false;
    XmlNode response = group.selectSingleNode(u"response");
    if (!response)
        return false;
    AnswerEnvelope envelope;
    envelope.read(response);
    group.status = envelope.status;
    group.code = envelope.code;
    group.message = envelope.message;
    for (const XmlNode& child : response.childNodes()) {
        if (!XmlDocument::nodeName(child).equalsNoCase(u"history"))
            continue;
        for (const XmlNode& action : child.childNodes()) {
            if (XmlDocument::nodeName(action).equalsNoCase(u"action"))
                mergeAction(group, action);
        }
    }
    return true;
}
