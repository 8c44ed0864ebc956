/*
 * Holds the program's texts in a table fixed at compile time and finds one by its number with a
 * binary search. The search relies on the table's ascending order, which the compiler checks, so a
 * misplaced entry stops the build instead of making texts unfindable at run time. Texts come back
 * exactly as stored, with their placeholders and line breaks, and filling in values such as %d or
 * %s is left to the caller. A number without an entry gives an empty string.
 */
#include "resources/Resources.h"

#include <algorithm>
#include <array>
#include <string_view>

// The text is a view that owns nothing. It has to point at storage that lasts as long as the
// program, which string literals do, and a literal type like this is what lets the whole table be
// constexpr.
struct StringResource {
    int id;
    std::u16string_view text;
};

// The disclaimer's notice is shown word-wrapped as one paragraph, exactly as written here.
static constexpr std::u16string_view kDisclaimer =
    u"The content and services that you can reach through this device and this program, "
    u"including the sites you upload to and everything shown on them, belong to other "
    u"parties and are protected by copyright, trademark, patent and other intellectual "
    u"property laws. They are offered to you for your own personal, non-commercial use. "
    u"You may not change, copy, republish, upload, post, transmit, translate, sell or "
    u"otherwise distribute any such content or service, or make works derived from it, "
    u"in any way or on any medium, without the prior permission of its owner. You may "
    u"upload only photos and clips that you have the right to share, and you remain "
    u"responsible for what you share and for respecting the privacy of the people it "
    u"shows. The sites reached through this program are run by other parties, who may "
    u"change, suspend or withdraw them at any time and without notice, and whose own "
    u"terms apply to your use of them. The makers of this program do not control and "
    u"give no warranty for such content and services, whether they are available, "
    u"complete, accurate or fit for any purpose, and accept no liability for them to the "
    u"extent the law allows. Sending and receiving data may be charged by your network "
    u"operator. By accepting you agree to these terms.";

// Entries stand in ascending order of id, and gaps are allowed: a new 6017 would go between 6016
// and 6018, not at the end. The array's length is deduced from the list, so adding an entry needs
// no count changed. Entry 6056 takes its text from kDisclaimer, whose adjacent literals are joined
// with nothing between them; the blank that ends each piece but the last keeps the words apart.
static constexpr std::array kStrings = {
    StringResource { 104, u"Network initialisation failed." },
    StringResource { 129, u"Done" },
    StringResource { 130, u"Upload stopped." },
    StringResource { 131, u"(%d/%d) Canceled." },
    StringResource { 132, u"Can't upload to this site.\r\nBecause deleted in preferred list" },
    StringResource { 133, u"Upload failed" },
    StringResource { 134, u"Yes" },
    StringResource { 135, u"No" },
    StringResource { 136, u"OK" },
    StringResource { 137, u"File" },
    StringResource { 1130, u"S" },
    StringResource { 1131, u"M" },
    StringResource { 1132, u"T" },
    StringResource { 1133, u"W" },
    StringResource { 1134, u"T" },
    StringResource { 1135, u"F" },
    StringResource { 1136, u"S" },
    StringResource { 1237, u"Today" },
    StringResource { 5001, u"320 X 240" },
    StringResource { 5002, u"480 X 360" },
    StringResource { 5003, u"550 X 400" },
    StringResource { 5004, u"640 X 480" },
    StringResource { 5005, u"800 X 600" },
    StringResource { 5006, u"Original" },
    StringResource { 6000, u"Snapdeck" },
    StringResource { 6001, u"Snapdeck" },
    StringResource { 6002, u"Upload to" },
    StringResource { 6003, u"Title" },
    StringResource { 6004, u"Tag" },
    StringResource { 6005, u"Note" },
    StringResource { 6006, u"Select a files" },
    StringResource { 6007, u"A file named '%s' already exists." },
    StringResource { 6008, u"Your site lists\r\nhave been updated.\r\nContinue to update?" },
    StringResource { 6009, u"No Title " },
    StringResource { 6010, u"No Content" },
    StringResource { 6011, u"No Tag" },
    StringResource { 6012, u"%s\nPlease input data." },
    StringResource { 6013, u"No Photo" },
    StringResource { 6014, u"No Video" },
    StringResource { 6015, u"Privacy" },
    StringResource { 6016, u"Album" },
    StringResource { 6018, u"Upload settings" },
    StringResource { 6019, u"Upload reservation" },
    StringResource { 6020, u"Upload details" },
    StringResource { 6021, u"Preferred list setting" },
    StringResource { 6022, u"Disclaimer" },
    StringResource { 6023, u"Image resize" },
    StringResource { 6024, u"Select Site to upload" },
    StringResource { 6028, u"ID :" },
    StringResource { 6029, u"Password :" },
    StringResource { 6030, u"Saved" },
    StringResource { 6031, u"Incorrect password (or ID)\nRetry again?" },
    StringResource { 6032, u"Status : %s" },
    StringResource { 6033, u"Uploaded" },
    StringResource { 6034, u"Failed" },
    StringResource { 6035, u"Partially failed" },
    StringResource { 6036, u"Uploading" },
    StringResource { 6037, u"Stopped" },
    StringResource { 6038, u"Destination" },
    StringResource { 6039, u"Upload time" },
    StringResource { 6040, u"Upload editor" },
    StringResource { 6041, u"Upload date" },
    StringResource { 6042, u"\r\n(%d/%d) Succeeded." },
    StringResource { 6043, u"No Album" },
    StringResource { 6044, u"Uploading... " },
    StringResource { 6045, u"Updating..." },
    StringResource { 6046, u"Snapdeck Upload" },
    StringResource { 6047, u"Background" },
    StringResource { 6048, u"Cancel" },
    StringResource { 6049, u"Retry" },
    StringResource { 6050, u"Go to site" },
    StringResource { 6051, u"Login" },
    StringResource { 6052, u"Public" },
    StringResource { 6053, u"Can't receive album list" },
    StringResource { 6054, u"Private" },
    StringResource { 6055, u"Site list" },
    StringResource { 6056, kDisclaimer },
    StringResource { 6057, u"Options" },
    StringResource { 6160, u"The reservation could not be deleted." },
    StringResource { 6161, u"A reservation can be set up to 2038.01.19 only." },
    StringResource { 6162, u"This time has already passed.\r\nUpload at once?" },
    StringResource { 6163, u"The reservation could not be saved." },
    StringResource { 6164, u"Saved. The old reservation could not be deleted and will be uploaded too." },
    StringResource { 6165, u"An upload is still running.\r\nShow its details?" },
    StringResource { 6166, u"An upload was not completely sent.\r\nShow it now?" },
    StringResource { 6167, u"%d uploads were not completely sent.\r\nShow them now?" },
    StringResource { 6168, u"Delete this upload?\r\n%d of %d files will not be sent." },
    StringResource { 6169, u"Upload %d of %d" },
    StringResource { 6170, u"The upload could not be changed now.\r\nPlease try again." },
};

// Checks the order that lower_bound in resourceString depends on. Two entries with the same id
// would still pass, since neither is less than the other, and the lookup would then give the first
// of them; ids therefore have to be kept unique by hand.
static_assert(std::is_sorted(kStrings.begin(), kStrings.end(),
    [](const StringResource& a, const StringResource& b) { return a.id < b.id; }));

WString resourceString(int id)
{
    // Gives the first entry whose id is not below the wanted one, which need not be a match: 138
    // lands on 1130, and 6200, above the last id, lands on end().
    auto found = std::lower_bound(kStrings.begin(), kStrings.end(), id,
        [](const StringResource& entry, int wanted) { return entry.id < wanted; });
    // The test for end() has to come first, because end() must not be dereferenced. The comparison
    // of ids then rejects a neighbour, so 138 gives an empty string and not the text of 1130.
    if (found == kStrings.end() || found->id != id)
        return {};
    // The view carries its own length, so the text needs no search for a terminator.
    return WString(found->text);
}
