#include "screens/CWndLogin.h"

#include "data/SettingsStore.h"
#include "data/SiteCatalogue.h"
#include "engine/WaitCursor.h"
#include "platform/controls/InputPanel.h"
#include "platform/gdi/DC.h"
#include "platform/win/Keys.h"
#include "platform/win/WindowSystem.h"
#include "protocol/SiteLogin.h"
#include "resources/Resources.h"
#include "screens/FrameMessages.h"
#include "screens/ScreenFrame.h"
#include "toolkit/BufferedPaint.h"
#include "toolkit/SkinDrawing.h"
#include "toolkit/SkinImage.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

constexpr int kIdLabel = 6028;
constexpr int kPasswordLabel = 6029;
constexpr int kPortraitFrame = 144;
constexpr int kLandscapeFrame = 202;
constexpr int kFontSize = 17;
constexpr Colour kEditBackground = 0xF0F0F0;
// The margin left below a field scrolled into view.
constexpr int kFocusMargin = 8;

// Content coordinates of the two rows: label top, frame top, edit top.
struct FieldRow {
    int labelTop;
    int frameTop;
    int editTop;
};
// An edit sits 5 pixels below the top of its frame, and the password row is the ID row moved down
// by 100.
constexpr FieldRow kIdRow { 19, 62, 67 };
constexpr FieldRow kPasswordRow { 119, 162, 167 };
constexpr int kLabelHeight = 20;
constexpr int kEditHeight = 23;

// With the left edge at 20, this leaves 20 pixels free on the right of a screen 240 or 400 pixels
// wide.
int editWidth()
{
    return isPortraitScreen() ? 200 : 360;
}

} // namespace

CWndLogin::CWndLogin(ScreenFrame& frame) : m_frame(frame)
{
    setDragEnabled(true);
}

bool CWndLogin::onCreate()
{
    // The font comes before the edits, which are given it as they are made; paint() uses it for
    // the labels too.
    m_font = createSkinFont(u"Tahoma", kFontSize, false, false);
    if (!m_scrollbar.create(handle(), Rect::fromSize(clientRect().width() - kScrollbarWidth, 0, kScrollbarWidth, clientRect().height())))
        return false;
    m_scrollbar.setLineSize(1);
    m_scrollbar.setColours(kScrollbarThumb, kScrollbarTrack);
    const uint32_t style = WS_VISIBLE | ES_AUTOHSCROLL;
    for (auto [edit, id, password] : { std::tuple { &m_idEdit, kLoginIdEdit, false }, std::tuple { &m_passwordEdit, kLoginPasswordEdit, true } }) {
        // This position and width are provisional; placeEdits() sets the real ones once both edits
        // exist.
        if (!edit->create(style | (password ? ES_PASSWORD : 0), Rect::fromSize(20, 0, 200, kEditHeight), handle(), id))
            return false;
        edit->setBackColour(kEditBackground);
        edit->setFont(m_font);
    }
    placeEdits();
    return true;
}

void CWndLogin::setSite(const SiteInfo& site)
{
    // The id, not the object: the catalogue may be reloaded while this screen waits.
    m_siteId = site.id;
    // Replaces whatever was typed for the site shown before.
    const SiteLogin stored = m_frame.settings().readLogin(site.id);
    m_idEdit.setText(stored.loginName);
    m_passwordEdit.setText(stored.password);
}

bool CWndLogin::login()
{
    if (m_siteId.empty())
        return false;
    const WString userId = m_idEdit.text();
    const WString password = m_passwordEdit.text();
    m_frame.waitCursor().show();
    // What was typed goes as it is, empty texts too: the stored login is not used here.
    LoginFailure why;
    const bool loggedIn = siteLogin(m_frame.window(), m_siteId, userId, password, m_frame.settings(), DeviceIdentity::process(), &why);
    m_heldBack = why.heldBack;
    m_frame.waitCursor().hide();
    m_failureText = why.transport != TransportFailure::None ? transportFailureText(why.transport)
        : !why.browserNotOpened.empty()                      ? u"the relay's login address was not opened: " + WString::fromUtf8(why.browserNotOpened)
                                                             : WString();
    if (!loggedIn)
        return false;
    // A browser login types no ID; the site id keeps the login (and the site's place on the
    // preferred list), as the command line's login does.
    const bool browser = m_frame.settings().readNumber(m_siteId, kAuthType, 0) == kAuthTypeBrowser;
    if (!m_frame.settings().storeLogin(m_siteId, browser && userId.empty() ? m_siteId : userId, password))
        return false;
    if (SiteInfo* site = m_frame.catalogue().findSite(m_siteId))
        site->loggedIn = true;
    return true;
}

void CWndLogin::onSize()
{
    const Rect client = clientRect();
    m_scrollbar.setRect(Rect::fromSize(client.width() - kScrollbarWidth, 0, kScrollbarWidth, client.height()));
    m_scrollbar.setRange(kLoginContentHeight);
    setContentSize(0, kLoginContentHeight);
    // Worked out from the content coordinates and the pane's height, so the present scroll offset
    // does not affect it.
    const int shown = offsetToShowFocus();
    // scrollY() takes a distance: minus the current offset leads back to the top, and the next
    // call counts from 0.
    scrollY(-posY());
    if (shown > 0)
        scrollY(shown + kFocusMargin);
    // The width of the edits follows the orientation, so they are placed again even if nothing
    // scrolled.
    placeEdits();
}

int CWndLogin::offsetToShowFocus() const
{
    const HWND focus = getFocus();
    const CEditEx* edit = focus == m_idEdit.handle() ? &m_idEdit : focus == m_passwordEdit.handle() ? &m_passwordEdit : nullptr;
    if (!edit)
        return 0;
    // On a 141-pixel page the password edit ends at 167 + 23 = 190, which gives 49; the ID edit
    // ends at 90 and gives 0.
    const int bottom = (edit == &m_idEdit ? kIdRow : kPasswordRow).editTop + kEditHeight;
    return std::max(0, bottom - clientRect().height());
}

void CWndLogin::onEnterKey(LPARAM fromEdit)
{
    if (fromEdit == LPARAM(m_idEdit.handle().id)) {
        (void)setFocus(m_passwordEdit.handle()); // the field that had it is not needed
        if (const int shown = offsetToShowFocus(); shown > 0 && shown + kFocusMargin > posY())
            scrollY(shown + kFocusMargin - posY());
    } else if (fromEdit == LPARAM(m_passwordEdit.handle().id)) {
        postMessage(m_frame.window(), WM_COMMAND, ID_LOGIN_DONE, 0);
    }
}

// Child windows do not follow the painted content by themselves, so the edits and the bar are
// moved here to match the new offset.
void CWndLogin::contentMoved()
{
    placeEdits();
    m_scrollbar.setPosition(posY());
}

void CWndLogin::placeEdits()
{
    // A size or a scroll may come before onCreate() has made the edits.
    if (!m_idEdit.isCreated())
        return;
    // The offset moves the content up; x stays.
    m_idEdit.setRect(Rect::fromSize(20, kIdRow.editTop - posY(), editWidth(), kEditHeight));
    m_passwordEdit.setRect(Rect::fromSize(20, kPasswordRow.editTop - posY(), editWidth(), kEditHeight));
}

void CWndLogin::paint()
{
    DC target = DC::beginPaint(*this);
    BufferedPaint buffer(target, clientRect());
    DC& dc = buffer.dc();
    dc.fillRect(clientRect(), 0xFFFFFF);
    SkinImage frame;
    (void)frame.load(isPortraitScreen() ? kPortraitFrame : kLandscapeFrame); // no frame picture draws no frame
    const int s = posY();
    dc.setFont(m_font);
    for (auto [row, label] : { std::pair { kIdRow, kIdLabel }, std::pair { kPasswordRow, kPasswordLabel } }) {
        // At an offset of 57 the password label, at 119 in the content, is drawn at 62.
        Rect text = { 10, row.labelTop - s, clientRect().width(), row.labelTop - s + kLabelHeight };
        dc.setTextColour(0x000000);
        dc.drawText(resourceString(label), text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        frame.draw(dc, 10, row.frameTop - s);
    }
}

LRESULT CWndLogin::windowProc(uint32_t message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        return onCreate() ? 0 : -1;
    case WM_SIZE:
        onSize();
        break; // the pane takes the new page size too
    case WM_PAINT:
        paint();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFOCUS:
        // The screen itself takes no keys: they go to the ID field, as a fresh form expects.
        (void)setFocus(m_idEdit.handle()); // the field that had it is not needed
        return 0;
    case WM_EDITEX_PENUP:
        (void)sipPreference(SIP_UP); // without a display there is no panel to raise
        return 0;
    case WM_EDITEX_KEYDOWN:
        if (wParam == VK_RETURN)
            onEnterKey(lParam);
        return 0;
    }
    return ScrollPane::windowProc(message, wParam, lParam);
}
