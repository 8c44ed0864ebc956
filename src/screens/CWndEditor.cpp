/*
 * Lets the user compose a post for one site and then send or reserve it. openForSite() makes rows
 * from the site's capabilities, addFile() adds the files, and input() reads the rows back as the
 * group that the builder checks and the runner sends. Pen messages for child windows are caught in
 * preTranslateMessage() and end as a scroll, a button tap or a click passed on to the field.
 * Pickers, logins and glides can outlast the window, so these paths keep its handle and test
 * isWindow() before they touch members again.
 */
#include "screens/CWndEditor.h"

#include "data/Reservation.h"
#include "data/SettingsStore.h"
#include "data/ReservationStore.h"
#include "engine/PreparedCopies.h"
#include "engine/NewGroup.h"
#include "engine/UploadRunner.h"
#include "engine/UploadSize.h"
#include "engine/WaitCursor.h"
#include "engine/FrameHost.h"
#include "platform/base/Files.h"
#include "platform/base/Paths.h"
#include "platform/controls/FileOpenDialog.h"
#include "platform/controls/InputPanel.h"
#include "platform/controls/MessageBoxWindow.h"
#include "platform/controls/UserFolders.h"
#include "platform/win/Keys.h"
#include "platform/win/WindowSystem.h"
#include "protocol/ServiceClient.h"
#include "protocol/SiteLogin.h"
#include "resources/Resources.h"
#include "screens/SiteHomePage.h"
#include "screens/CWndPopupMenu.h"
#include "screens/EditorChoiceRow.h"
#include "screens/EditorFileRow.h"
#include "screens/EditorNoteRow.h"
#include "screens/EditorTextRow.h"
#include "screens/FrameMessages.h"
#include "screens/ScreenFrame.h"
#include "toolkit/HapticFeedback.h"
#include "platform/win/WindowSystem.h"

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;

namespace {

constexpr int kAppTitle = 6000;
constexpr int kPickerTitle = 6006;
constexpr int kStillUploadingText = 6165;
constexpr int kPublic = 6052;
constexpr int kPrivate = 6054;
constexpr int kAlbumListFailed = 6053;
constexpr Colour kWhite = 0xFFFFFF;
constexpr int kChoiceRowHeight = 32;
constexpr int kChoiceVisibleRows = 3;

// The frame's flag goes down on every way out of Upload.
class BusyScope {
public:
    explicit BusyScope(FrameHost& host) : m_host(host) { m_host.setBusy(true); }
    ~BusyScope() { m_host.setBusy(false); }
    // A copy would clear the flag at its own end, while the first scope is still at work.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    FrameHost& m_host;
};

// Ties the wait cursor to a block. Callers close the block before they show a message, so the
// cursor is hidden by then, also after an early return.
class WaitScope {
public:
    explicit WaitScope(WaitCursor& cursor) : m_cursor(cursor) { m_cursor.show(); }
    ~WaitScope() { m_cursor.hide(); }
    WaitScope(const WaitScope&) = delete;
    WaitScope& operator=(const WaitScope&) = delete;

private:
    WaitCursor& m_cursor;
};

} // namespace

// The builder is first made for the still empty m_site, so m_builder is not null before a site is
// opened. openForSite() replaces it.
CWndEditor::CWndEditor(ScreenFrame& frame, UploadRunner& runner, const DeviceIdentity& identity)
    : m_frame(frame)
    , m_runner(runner)
    , m_identity(identity)
    , m_builder(std::make_unique<UploadGroupBuilder>(m_site))
{
    m_fonts.label = Font::create({ u"Tahoma", -17 });
    m_fonts.field = Font::create({ u"Tahoma", -17 });
    m_fonts.summary = Font::create({ u"Tahoma", -11 });
    // The callback asks for handle() when it runs, not now: the window is not created until after
    // the constructor.
    m_preparer = std::make_unique<MediaPreparer>(m_frame.settings(), preparedCopies::uploadFolder(),
        [this](const WString& text, const WString& caption) { messageBox(handle(), text, caption, MB_OK); });
    // The handle is copied into the actions, so they need no pointer to the editor. They post
    // their messages, which lets the popup finish its own handling before the frame reacts.
    HWND frameWindow = m_frame.window();
    m_popup = std::make_unique<UploadProgressPopup>(m_runner,
        UploadProgressPopup::Actions {
            [frameWindow] { postMessage(frameWindow, WM_SHOW_UPLOAD_DETAIL); },
            [frameWindow] { postMessage(frameWindow, WM_COMMAND, ID_PICK_CANCEL); },
            [](const WString& siteId) { (void)openSiteHomePage(siteId); } }); // an id that makes no plain host name opens nothing
}

// The frame ends before its screens and never reaches the popup while it ends.
CWndEditor::~CWndEditor() = default;

CWndPopupMenu* CWndEditor::choicePopup(int32_t kind) const
{
    // Null for any other kind, and for these two until onCreate() has made the popups.
    return kind == kRowAlbum ? m_albumPopup.get() : kind == kRowPrivacy ? m_privacyPopup.get() : nullptr;
}

// Any false here makes windowProc() answer WM_CREATE with -1, which stops the window from being
// created.
bool CWndEditor::onCreate()
{
    if (!m_popup->create(m_frame.window()))
        return false;
    m_frame.setProgressPopup(m_popup.get());
    Rect client = clientRect();
    if (!m_bar.create(handle(), { client.right - kScrollbarWidth, 0, client.right, client.bottom }))
        return false;
    m_bar.setColours(kScrollbarThumb, kScrollbarTrack);
    m_bar.setLineSize(1);
    setScrollbar(&m_bar);
    m_albumPopup = std::make_unique<CWndPopupMenu>();
    m_privacyPopup = std::make_unique<CWndPopupMenu>();
    if (!m_albumPopup->Create(handle(), kAlbumPopupId) || !m_privacyPopup->Create(handle(), kPrivacyPopupId))
        return false;
    setupChoicePopups();
    // The privacy choices are fixed and filled in once. The album popup stays empty until
    // fetchAlbums() has an answer for the site.
    m_privacyPopup->AddItem(resourceString(kPublic));
    m_privacyPopup->AddItem(resourceString(kPrivate));
    return true;
}

// Opening and emptying.

void CWndEditor::empty()
{
    // The rows delete their own copies; a group that was sent or saved keeps links of its own.
    m_rows.clear();
    // Albums belong to one site, so the next one must fetch its own. m_albums and the popup's list
    // are emptied together because applyPick() uses one index for both.
    m_albums = {};
    m_albumsFetched = false;
    if (m_albumPopup)
        m_albumPopup->list().clear();
    hideChoicePopups();
}

void CWndEditor::addRow(std::unique_ptr<EditorRow> row, int32_t maxLength, bool required)
{
    // The row starts below the existing ones with no height, and layout() places it later. It
    // joins m_rows only once its window exists; a row that fails here is dropped without a
    // message.
    if (!row->create(*this, Rect::fromSize(0, m_rows.height(), clientRect().width(), 0), m_fonts))
        return;
    row->setMaxLength(maxLength);
    row->setRequired(required);
    m_rows.append(std::move(row));
}

void CWndEditor::openForSite(const SiteInfo& site, EditorMode mode)
{
    // Returning to the same site for a reservation keeps what was typed and changes only the mode.
    // The test for an empty ID makes sure that the first opening builds its rows.
    if (mode == EditorMode::Reservation && !m_site.id.empty() && site.id == m_site.id) {
        m_mode = mode;
        return;
    }
    empty();
    m_mode = mode;
    m_editingReservation = false; // a later upload-now must not go to the reservation screen
    m_site = site;
    // Has to follow the assignment of m_site, and to come before the loop, which asks the new
    // builder what it offers.
    m_builder = std::make_unique<UploadGroupBuilder>(m_site);
    for (const auto& capability : m_site.capabilities) {
        if (!m_builder->offers(capability.kind))
            continue; // "F", or no row of its own (blog, photo, video)
        bool required = capability.required == kLetterM;
        switch (capability.kind) {
        case CapabilityKind::Title:
            addRow(std::make_unique<EditorTextRow>(kRowTitle), capability.maxLength, required);
            break;
        case CapabilityKind::Tag:
            addRow(std::make_unique<EditorTextRow>(kRowTag), capability.maxLength, required);
            break;
        case CapabilityKind::Content:
            addRow(std::make_unique<EditorNoteRow>(), capability.maxLength, required);
            break;
        case CapabilityKind::Album:
            addRow(std::make_unique<EditorChoiceRow>(kRowAlbum), capability.maxLength, required);
            break;
        case CapabilityKind::Privacy: {
            auto privacy = std::make_unique<EditorChoiceRow>(kRowPrivacy);
            EditorChoiceRow* row = privacy.get();
            addRow(std::move(privacy), capability.maxLength, required);
            // Both the shown text and the value start as public, so input() finds a choice even if
            // the user never opens the popup.
            row->setShownText(resourceString(kPublic));
            row->setValue(resourceString(kPublic));
            break;
        }
        default:
            break;
        }
    }
    m_rows.select(0);
    resetScroll();
    layout();
    invalidate();
}

bool CWndEditor::addFile(const WString& path, FileKind kind)
{
    std::unique_ptr<EditorFileRow> row;
    if (kind == FileKind::Picture)
        row = std::make_unique<EditorPictureRow>(*m_preparer);
    else
        row = std::make_unique<EditorClipRow>(*m_preparer);
    // The window is created before the value is set, and a failure of either destroys the row and
    // leaves m_rows as it was. The row has an empty rectangle here, so the caller must run
    // layout() afterwards.
    if (!row->create(*this, {}, m_fonts) || !row->setValue(path))
        return false;
    m_rows.insertFile(std::move(row));
    return true;
}

void CWndEditor::fillFromReservation(const fs::path& reservationFile)
{
    Reservation reservation;
    // Both are set before the file is read, so the editor is in reservation mode even if reading
    // fails and the rows stay unfilled.
    m_mode = EditorMode::Reservation;
    m_editingReservation = true;
    if (!reservation.read(WString::fromUtf8(reservationFile.string())))
        return;
    const UploadGroupTexts& texts = reservation.texts;
    auto set = [&](int32_t kind, const WString& value) {
        // A stored text whose row the site does not have is skipped. The rows must therefore exist
        // already, which is the work of openForSite().
        if (EditorRow* row = m_rows.findKind(kind))
            row->setValue(value);
    };
    set(kRowTitle, texts.title);
    set(kRowNote, texts.content);
    set(kRowTag, texts.tags);
    if (auto* album = static_cast<EditorChoiceRow*>(m_rows.findKind(kRowAlbum))) {
        // The album row shows the name but holds the ID as its value, and input() reads both. For
        // privacy the two are the same text.
        album->setShownText(texts.albumName);
        album->setValue(texts.albumId);
    }
    if (auto* privacy = static_cast<EditorChoiceRow*>(m_rows.findKind(kRowPrivacy))) {
        privacy->setShownText(texts.privacy);
        privacy->setValue(texts.privacy);
    }
    // New file rows go to the top of the files: the last stored file first keeps the order.
    WString lost;
    // Files stored as A, B, C are added as C, B, A. Each goes above the one before, so the list
    // reads A, B, C again.
    for (auto file = reservation.files.rbegin(); file != reservation.files.rend(); ++file) {
        FileKind kind = file->kind == ReservationFile::Kind::Video ? FileKind::Clip : FileKind::Picture;
        if (!addFile(file->path(), kind))
            lost += u"\n" + file->name;
    }
    layout();
    invalidate();
    // Told once for all lost files, after the layout, so that the rows that could be filled are
    // already in place.
    if (!lost.empty())
        showMessage(u"These files of the reservation could not be added again:" + lost);
}

void CWndEditor::leaveInput()
{
    hideChoicePopups();
    setFocus(handle());
    sipPreference(SIP_DOWN);
}

// Commands.

std::optional<bool> CWndEditor::isCommandEnabled(uint32_t command) const
{
    // A visible progress popup blocks both commands, just as it blocks input in
    // preTranslateMessage().
    bool idle = !m_frame.isBusy() && !m_popup->isVisible();
    if (command == ID_ADD_FILES)
        return idle && m_builder->takesFiles();
    if (command == ID_EDITOR_UPLOAD)
        return idle;
    // Neither true nor false: the command is not one this screen decides about.
    return std::nullopt;
}

bool CWndEditor::onCommand(uint32_t command)
{
    if (command == ID_ADD_FILES) {
        // The state is tested again here, so a command that arrives while adding is disabled does
        // nothing but still counts as handled.
        if (isCommandEnabled(command).value_or(false))
            addFiles();
        return true;
    }
    if (command == ID_EDITOR_UPLOAD) {
        upload();
        return true;
    }
    return false;
}

void CWndEditor::addFiles()
{
    sipPreference(SIP_FORCEUP);
    UploadGroupBuilder::PickerFilter filter = m_builder->pickerFilter();
    OpenFileRequest request { resourceString(kPickerTitle),
        userFolder(filter.startFolder == FileKind::Picture ? UserFolder::Pictures : UserFolder::Videos), filter.name, filter.patterns };
    // The picker is modal and handles messages while it is open, so the editor may be destroyed
    // behind it. The copied handle is tested before any member is used.
    HWND self = handle();
    std::optional<fs::path> picked = FileOpenDialog(std::move(request)).run(self);
    if (!picked || !isWindow(self))
        return;
    WString path = WString::fromUtf8(picked->string());
    std::optional<FileKind> kind = m_builder->kindOfFile(path);
    if (!kind || !m_preparer->nameClashCheck(m_rows.filePaths(), path))
        return; // the clash was told; the picker lists only files of a kind
    if (!addFile(path, *kind))
        return; // a file that cannot be prepared is not added
    layout();
    invalidate();
}

GroupInput CWndEditor::input() const
{
    GroupInput group;
    auto value = [&](int32_t kind) {
        // A site without such a row gives an empty text, so the fields can be filled without
        // asking which rows exist.
        EditorRow* row = m_rows.findKind(kind);
        return row ? row->value() : WString();
    };
    group.title = value(kRowTitle);
    group.content = value(kRowNote);
    group.tags = value(kRowTag);
    group.albumId = value(kRowAlbum);
    if (auto* album = static_cast<EditorChoiceRow*>(m_rows.findKind(kRowAlbum)))
        group.albumName = album->shownText();
    // Without a privacy row the field keeps the default of GroupInput.
    if (m_rows.findKind(kRowPrivacy))
        group.privacy = value(kRowPrivacy);
    // Files are collected from top to bottom, so their order on the screen is their order in the
    // group.
    for (int i = 0; i < m_rows.count(); ++i) {
        EditorRow* row = m_rows.row(i);
        if (row->isFileRow())
            group.files.push_back({ row->value(), row->kind() == kRowClip ? FileKind::Clip : FileKind::Picture });
    }
    return group;
}

WString CWndEditor::problem() const
{
    // Required rows are checked before the group's own rules, so a missing field is named by its
    // kind. An empty result means that the group can be built.
    int32_t missing = m_rows.validate(m_builder->requiresPicture(), m_builder->requiresClip());
    switch (missing) {
    case kRowTitle:
        return UploadGroupBuilder::missingMessage(CapabilityKind::Title);
    case kRowNote:
        return UploadGroupBuilder::missingMessage(CapabilityKind::Content);
    case kRowTag:
        return UploadGroupBuilder::missingMessage(CapabilityKind::Tag);
    case kRowAlbum:
        return UploadGroupBuilder::missingMessage(CapabilityKind::Album);
    case kRowPicture:
        return UploadGroupBuilder::missingMessage(CapabilityKind::Photo);
    case kRowClip:
        return UploadGroupBuilder::missingMessage(CapabilityKind::Video);
    default:
        // No file at all, or too many: the group's own rules.
        return m_builder->validate(input());
    }
}

void CWndEditor::showMessage(const WString& text) const
{
    messageBox(handle(), text, resourceString(kAppTitle), MB_OK);
}

std::optional<std::vector<UploadRecord>> CWndEditor::reservationGroup()
{
    // Checked before a key is issued, so input that is turned down uses up no group key.
    if (WString message = problem(); !message.empty()) {
        showMessage(message);
        return std::nullopt;
    }
    Result<WString> key = issueNewGroupKey(paths::dataFolder());
    if (!key) {
        showMessage(WString::fromUtf8(key.error()));
        return std::nullopt;
    }
    return m_builder->build(input(), *key);
}

// With a time the group is stored as a reservation and the path of that reservation is returned;
// without one it is started at once and the path of upload.xml is returned. A failure has been
// shown to the user by the time this returns.
WString CWndEditor::buildGroup(std::optional<int64_t> reservationTime)
{
    if (WString message = problem(); !message.empty()) {
        showMessage(message);
        return {};
    }
    // One place stores a new group for the phone and the command line: under the data
    // folder's lock, with a key no other group of the folder holds.
    const fs::path dataFolder = paths::dataFolder();
    if (reservationTime) {
        NewGroup group = reserveNewGroup(dataFolder, *m_builder, input(), m_frame.reservations(), *reservationTime);
        if (group.outcome != NewGroup::Outcome::Stored)
            showMessage(WString::fromUtf8(group.problem.empty() ? "The reservation could not be saved." : group.problem));
        return group.reservationPath;
    }
    WString server = m_frame.settings().relayHost();
    NewGroup group = startNewGroup(dataFolder, *m_builder, input(), m_runner, { handle(), m_popup->handle(), kNoWindow }, server);
    if (group.outcome != NewGroup::Outcome::Stored) {
        showMessage(WString::fromUtf8(group.problem + "; nothing was sent."));
        return {};
    }
    // Shown only once the group is stored. While the popup is visible, the editor takes no input
    // and upload() returns at once.
    m_popup->showUpload(m_frame.window());
    return WString::fromUtf8((dataFolder / "upload.xml").string());
}

void CWndEditor::upload()
{
    // Tested here as well because onCommand() calls upload() without asking isCommandEnabled().
    if (m_frame.isBusy() || m_popup->isVisible())
        return;
    // In reservation mode nothing is checked or sent here: the frame is told to go on to the
    // reservation step. The second flag covers a stored reservation that is being edited, whatever
    // the mode is.
    if (m_mode == EditorMode::Reservation || m_editingReservation) {
        hideChoicePopups();
        sipPreference(SIP_FORCEUP);
        postMessage(m_frame.window(), WM_RESERVATION_STEP, 0, 0);
        return;
    }
    if (m_runner.isBusy()) {
        // A group still runs in the background: nothing is touched, and the user hears so at once.
        if (messageBox(handle(), resourceString(kStillUploadingText), resourceString(kAppTitle), MB_YESNO) == IDYES)
            postMessage(m_frame.window(), WM_SHOW_UPLOAD_DETAIL, 0, 0);
        return;
    }
    // Raised after the early exits above, so they leave the flag alone. From here it stays up
    // through the messages, the login and the start of the group.
    BusyScope busy(m_frame);
    // A missing field is told before any request goes out.
    if (WString message = problem(); !message.empty()) {
        showMessage(message);
        return;
    }
    HWND self = handle();
    bool loggedIn = false;
    {
        WaitScope wait(m_frame.waitCursor());
        // siteLogin() runs only when the relay does not confirm that the site is logged in.
        // Without an ID and password it uses the stored ones.
        loggedIn = siteLoginCheck(self, m_site.id, m_frame.settings(), m_identity)
            || siteLogin(self, m_site.id, std::nullopt, std::nullopt, m_frame.settings(), m_identity);
    }
    // A browser login can wait for a long time, and the editor may have been closed meanwhile.
    if (!isWindow(self))
        return;
    if (!loggedIn) {
        // The frame learns by its key which site needs a login; nothing has been built or stored
        // yet.
        postMessage(m_frame.window(), WM_PICK_NOTIFY, 0, LPARAM(m_site.key));
        return;
    }
    if (m_runner.isBusy())
        return; // a group started while the login was checked: nothing is touched
    (void)buildGroup(std::nullopt); // it tells the user itself what went wrong
}

// Layout and painting.

void CWndEditor::layout()
{
    Rect client = clientRect();
    int width = client.width();
    // From the copies themselves: each file row made its copy when it was added.
    const std::vector<WString> files = m_rows.filePaths();
    m_rows.setFilesSummary(files.empty() ? WString() : uploadSizeText(files.size(), filesBytes(files)), m_fonts.summary);
    // The rows are placed first, because the content size and the scrollbar's range below both
    // come from their total height.
    m_rows.layout(width);
    int previous = scrollY();
    setContentSize(width, m_rows.height());
    // The earlier position is held to the new maximum: 300 with a maximum of 220 becomes 220.
    if (previous > 0)
        scroll(std::min(previous, maxScrollY()));
    m_bar.setRect({ client.right - kScrollbarWidth, 0, client.right, client.bottom });
    m_bar.setRange(m_rows.height());
    scrollToSelected();
    // Read again after scrollToSelected(), which may have moved the content. The fields on the
    // next line need the same final position.
    m_bar.setPosition(scrollY());
    m_rows.showFields(true, scrollY());
}

void CWndEditor::scrollToSelected()
{
    EditorRow* selected = m_rows.selectedRow();
    if (!selected)
        return;
    auto* field = dynamic_cast<EditorFieldRow*>(selected);
    // A text row counts down to the edge of its field; any other row counts down to its own bottom
    // edge.
    int bottom = field ? field->fieldBox().bottom : selected->rect().bottom;
    // A field that ends at 500, seen at scroll position 120 in a window 320 high, has 500 - 120 -
    // 320 = 60 pixels hidden. The content then moves by 64, which leaves 4 pixels of room below
    // the field.
    int overlap = bottom - scrollY() - clientRect().height();
    if (overlap > 0)
        scroll(overlap + 4);
}

void CWndEditor::paint()
{
    DC dc = DC::beginPaint(*this);
    dc.fillRect(clientRect(), kWhite);
    m_rows.paint(dc, scrollY());
}

// Choice popups.

void CWndEditor::setupChoicePopups()
{
    // Called again on WM_SIZE, since the pictures and the width depend on the orientation.
    bool portrait = isPortraitScreen();
    for (CWndPopupMenu* popup : { m_albumPopup.get(), m_privacyPopup.get() }) {
        if (!popup)
            continue;
        // An open popup stands where its box was before the turn, so it is closed and not moved.
        popup->Hide();
        popup->list().setBackgrounds(CctrlPopupList::Backgrounds::Pictures, portrait ? 162 : 226, portrait ? 161 : 224);
        popup->SetFrameImages(portrait ? 218 : 225, portrait ? 160 : 225);
        popup->setWidth(portrait ? 165 : 321);
        popup->list().setItemHeight(kChoiceRowHeight);
        popup->setMaxVisibleRows(kChoiceVisibleRows);
    }
}

void CWndEditor::hideChoicePopups()
{
    for (CWndPopupMenu* popup : { m_albumPopup.get(), m_privacyPopup.get() }) {
        if (popup)
            popup->Hide();
    }
}

bool CWndEditor::fetchAlbums()
{
    HWND self = handle();
    AlbumListAnswer answer;
    AlbumListResult result;
    TransportFailure transport = TransportFailure::None;
    {
        WaitScope wait(m_frame.waitCursor());
        ServiceClient client(m_identity);
        client.connect(self, kNoWindow, m_frame.settings().relayHost(), UploadRunner::kServerPort);
        result = requestAlbumList(client, m_site.id, m_builder->albumListType(), answer);
        // Copied out because the client ends with this block, while the message below still needs
        // the reason.
        transport = client.lastFailure();
    }
    if (!isWindow(self))
        return false;
    if (result != AlbumListResult::Received) {
        // The stock text, and what the relay did when the request itself failed.
        WString text = resourceString(kAlbumListFailed);
        if (transport != TransportFailure::None)
            text += u"\n" + transportFailureText(transport);
        messageBox(self, text, resourceString(kAppTitle), MB_OK);
        return false;
    }
    m_albums = std::move(answer);
    // Set only after success: a failed request is tried again at the next tap, and an empty list
    // that did arrive is not asked for twice.
    m_albumsFetched = true;
    m_albumPopup->list().clear();
    // Filled in the order of m_albums.albums, so the index picked in the popup finds the matching
    // ID in applyPick().
    for (const auto& album : m_albums.albums)
        m_albumPopup->AddItem(album.title);
    return true;
}

void CWndEditor::showChoicePopup(int32_t kind, const SkinButton& button)
{
    CWndPopupMenu* popup = choicePopup(kind);
    // A second tap on the same box closes its popup again.
    if (popup->isVisible()) {
        popup->Hide();
        return;
    }
    hideChoicePopups();
    // Row buttons are kept in content coordinates, so the scroll position is taken off before
    // converting to the screen.
    Rect box = button.rect.translated(0, -scrollY());
    Point below = clientToScreen({ box.left - 3, box.bottom });
    popup->ShowAt(below.x, below.y);
    // Above the box when it does not fit between the box and the bottom of the editor.
    int height = popup->rect().height();
    // With the box ending at 250 and a popup 96 high, the popup would reach 346. If the editor
    // ends at 320, it is shown again with its top 96 pixels above the top of the box.
    if (below.y + height > clientToScreen({ 0, clientRect().bottom }).y)
        popup->ShowAt(below.x, clientToScreen({ 0, box.top }).y - height);
}

void CWndEditor::tapButton(int32_t kind)
{
    // Works on the selected row, which is why penUp() calls hitTest() before it comes here.
    EditorRow* row = m_rows.selectedRow();
    if (!row)
        return;
    if (kind == kRowAlbum) {
        // The first tap fetches the list; if that fails, no popup opens, and fetchAlbums() has
        // already told the user unless the window is gone.
        if (!m_albumsFetched && !fetchAlbums())
            return;
        showChoicePopup(kRowAlbum, *row->button());
    } else if (kind == kRowPrivacy) {
        showChoicePopup(kRowPrivacy, *row->button());
    } else if (row->isFileRow()) {
        hideChoicePopups();
        // Places are worked out again only if a row was really removed.
        if (m_rows.removeSelected()) {
            layout();
            invalidate();
        }
    }
}

void CWndEditor::applyPick(int32_t kind)
{
    CWndPopupMenu* popup = choicePopup(kind);
    auto* row = static_cast<EditorChoiceRow*>(m_rows.findKind(kind));
    if (!popup || !row)
        return;
    CctrlPopupList& list = popup->list();
    int picked = list.selected();
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (picked < 0 || size_t(picked) >= list.count())
        return;
    row->setShownText(list.text(size_t(picked)));
    if (kind == kRowAlbum) {
        // The popup shows titles, but the value has to be the album's ID, taken from the same
        // index.
        if (size_t(picked) < m_albums.albums.size())
            row->setValue(m_albums.albums[size_t(picked)].id);
    } else {
        row->setValue(list.text(size_t(picked)));
    }
    invalidate();
}

// The pen.

bool CWndEditor::preTranslateMessage(const MSG& msg)
{
    bool stylus = msg.message == WM_LBUTTONDOWN || msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP;
    if (!stylus && !isInputMessage(msg.message))
        return false;
    // Answering true drops the message, so neither the editor nor its fields react to pen or keys
    // behind the popup.
    if (m_popup->isVisible())
        return true; // the popup is modal for the editor
    Window* target = windowFromHandle(msg.hwnd);
    // Keys go on to their window unchanged, and pen messages for the editor itself reach
    // windowProc() in the normal way.
    if (!stylus || !target || target == this)
        return false;
    // The choice popups take their own presses.
    for (CWndPopupMenu* popup : { m_albumPopup.get(), m_privacyPopup.get() }) {
        if (popup && (target == popup || popup->isAncestorOf(target)))
            return false;
    }
    // The position is relative to the child and is converted by way of the screen: a touch at (5,
    // 6) in a child whose corner lies at (10, 80) of the editor becomes (15, 86).
    Point client = screenToClient(target->clientToScreen(pointFromLParam(msg.lParam)));
    if (msg.message == WM_LBUTTONDOWN)
        penDown(msg.hwnd, client, msg.lParam);
    else if (msg.message == WM_MOUSEMOVE)
        penMove(client);
    else
        penUp(client);
    // The child does not see the press yet, since it may turn into a drag. penUp() passes it on if
    // it stays a tap.
    return true;
}

void CWndEditor::penDown(HWND target, Point client, LPARAM targetLParam)
{
    if (isBusy())
        return;
    // The target and its own lParam are kept, so that a tap can later be repeated to the child
    // exactly where it went down.
    m_press = { true, false, client, target, targetLParam };
    // With the capture, moves and the release arrive here even when the pen leaves the editor.
    setCapture(handle());
    // A press on a row's box or delete button shows it pressed, with the press click.
    Point content { client.x, client.y + scrollY() };
    for (int i = 0; i < m_rows.count(); ++i) {
        SkinButton* button = m_rows.row(i)->button();
        if (button && button->kind != SkinButton::None && button->rect.contains(content)) {
            button->state = SkinButton::Pressed;
            HapticFeedback::instance().play(PressEffect);
            invalidate();
            break;
        }
    }
}

void CWndEditor::releaseButtons()
{
    for (int i = 0; i < m_rows.count(); ++i) {
        if (SkinButton* button = m_rows.row(i)->button(); button && button->state == SkinButton::Pressed) {
            button->state = SkinButton::Normal;
            invalidate();
        }
    }
}

void CWndEditor::penMove(Point client)
{
    if (!m_press.active)
        return;
    if (!m_press.dragging) {
        // Only vertical movement makes a drag, and a distance of exactly kDragDistance is still a
        // tap.
        if (std::abs(client.y - m_press.down.y) <= kDragDistance)
            return;
        // Set before onStylusDown() is called: WM_CAPTURECHANGED drops a press that is not marked
        // as dragging.
        m_press.dragging = true;
        releaseButtons();
        hideChoicePopups();
        m_rows.showFields(false, scrollY());
        // The scrolling code gets the press late but at its original point, so the move that
        // follows includes the distance already covered.
        onStylusDown(m_press.down);
    }
    onStylusMove(client);
}

void CWndEditor::penUp(Point client)
{
    if (!m_press.active)
        return;
    // Cleared before anything else, so the WM_CAPTURECHANGED caused by releaseCapture() finds no
    // active press and a second release does nothing.
    Press press = std::exchange(m_press, {});
    HWND self = handle();
    releaseButtons();
    if (press.dragging) {
        onStylusUp(client); // a bounce or glide runs here
        if (!isWindow(self))
            return;
        m_rows.showFields(true, scrollY());
        invalidate();
        return;
    }
    releaseCapture();
    Point downContent { press.down.x, press.down.y + scrollY() };
    Point upContent { client.x, client.y + scrollY() };
    m_rows.hitTest(upContent);
    invalidate();
    // The pen's start and end points are both passed, and a result of 0 means that no button was
    // tapped.
    if (int32_t kind = m_rows.tapButton(downContent, upContent)) {
        tapButton(kind);
        return;
    }
    hideChoicePopups();
    // A tap into a field places its caret there.
    if (press.target && press.target != self) {
        Window* target = windowFromHandle(press.target);
        if (!target)
            return;
        Point upOnTarget = target->screenToClient(clientToScreen(client));
        // Sent straight to the window, so the pair does not pass through preTranslateMessage() and
        // get caught again. The press uses the stored lParam; the release is converted from the
        // editor's coordinates to the child's.
        sendMessage(press.target, WM_LBUTTONDOWN, MK_LBUTTON, press.targetDown);
        sendMessage(press.target, WM_LBUTTONUP, 0, makeLParam(upOnTarget.x, upOnTarget.y));
    }
}

LRESULT CWndEditor::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return onCreate() ? 0 : -1;
    case WM_SIZE:
        setupChoicePopups();
        layout();
        invalidate();
        return 0;
    case WM_PAINT:
        paint();
        return 0;
    case WM_LBUTTONDOWN:
        if (!m_popup->isVisible())
            penDown(handle(), pointFromLParam(lParam), lParam);
        return 0;
    case WM_MOUSEMOVE:
        penMove(pointFromLParam(lParam));
        return 0;
    case WM_LBUTTONUP:
        penUp(pointFromLParam(lParam));
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture cancels a press that is not yet a drag and lets its button up again.
        // A drag is left as it is for CWndScroll, which gets the message in both cases.
        if (m_press.active && !m_press.dragging) {
            m_press = {};
            releaseButtons();
        }
        return CWndScroll::windowProc(message, wParam, lParam);
    case WM_POPUPLIST_PICKED:
        // lParam carries the row kind, which leads back to the popup and its row.
        applyPick(int32_t(lParam));
        return 0;
    case WM_AUTOEDIT_RESIZED:
        // A field that changed its height moves the rows below it and changes the scroll range.
        layout();
        invalidate();
        return 0;
    case WM_AUTOEDIT_CHANGED:
    case WM_AUTOEDIT_PENDOWN:
        return 0;
    case WM_AUTOEDIT_BACK_AT_START:
        // Only file rows can be removed, and the note's own row is the one selected: its
        // text never goes with a Backspace.
        return 0;
    case WM_AUTOEDIT_PENUP:
        sipPreference(SIP_UP);
        return 0;
    case WM_EDITEX_PENUP:
        sipPreference(SIP_UP);
        // The field took the tap itself, so the row it belongs to is looked up by the handle in
        // wParam and selected.
        m_rows.selectOwnerOf(HWND { uint32_t(wParam) });
        invalidate();
        return 0;
    case WM_EDITEX_KEYDOWN:
        if (wParam == VK_RETURN) {
            // Null when there is no further row to go to; Return then changes nothing.
            if (EditorRow* next = m_rows.selectNextField()) {
                // The keys follow the selection: into the next text field, or to the screen
                // itself for a choice box.
                auto* field = dynamic_cast<EditorFieldRow*>(next);
                setFocus(field ? field->field().handle() : handle());
                // Besides placing the rows, layout() scrolls the newly selected one into view.
                layout();
                invalidate();
            }
        }
        return 0;
    default:
        return CWndScroll::windowProc(message, wParam, lParam);
    }
}
