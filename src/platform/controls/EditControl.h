#pragma once

// The platform's edit control (window class "EDIT"): one line that scrolls sideways, or
// several lines wrapped at word boundaries that scroll up and down. It takes typed text as
// WM_CHAR (any Unicode text, surrogate pairs included), the arrows, Home, End, Delete and
// Backspace as keys, and the stylus to place the caret and to select.
//
// Before it paints it asks for its colours: first itself (the framework's reflection, for
// subclasses), else its parent with WM_CTLCOLOREDIT (wParam a ControlColours*, lParam the
// edit's handle; a nonzero answer means the parent filled it in). Changes are reported to
// the parent as WM_COMMAND (high word of wParam the code, low word the control id, lParam
// the edit's handle), again offered to the control itself first.

#include "platform/controls/TextLayout.h"
#include "platform/win/Window.h"

#include <memory>
#include <optional>

// Edit styles, with the handset's bits (plain constants, so they combine with WS_ styles).
inline constexpr uint32_t ES_MULTILINE = 0x0004;
inline constexpr uint32_t ES_PASSWORD = 0x0020;
inline constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr uint32_t ES_WANTRETURN = 0x1000;
// Notification codes.
enum : uint16_t {
    EN_SETFOCUS = 0x0100,
    EN_KILLFOCUS = 0x0200,
    EN_CHANGE = 0x0300,
    EN_MAXTEXT = 0x0501,
};
// Messages for those that know the edit only by handle.
enum : uint32_t {
    WM_GETTEXTLENGTH = 0x000E,
    EM_GETSEL = 0x00B0,
    EM_SETSEL = 0x00B1,
    EM_GETLINECOUNT = 0x00BA,
    EM_LINEINDEX = 0x00BB,
    EM_LIMITTEXT = 0x00C5,
    EM_LINEFROMCHAR = 0x00C9,
    EM_SETPASSWORDCHAR = 0x00CC,
    EM_GETLIMITTEXT = 0x00D5,
};

// What a colour request fills in. With no brush the control's window colour (white) is
// used; an opaque text background is filled behind the text.
struct ControlColours {
    Colour text = 0x000000;
    Colour textBackground = 0xFFFFFF;
    bool transparentText = false;
    std::optional<Colour> brush;
};

inline constexpr int kDefaultEditLimit = 30000;

class EditControl : public Window {
public:
    EditControl();
    ~EditControl() override;

    using Window::create;
    // A child edit control with no text (WS_CHILD is added to the style).
    virtual bool create(uint32_t style, const Rect& rect, HWND parent, uint32_t id);

    const WString& text() const { return m_text; }
    // Drawn with the caret and the selection highlight: it holds the focus.
    bool hasFocus() const { return m_focused; }
    // Replaces the text, puts the caret at the start and reports EN_CHANGE.
    void setText(const WString& text);
    void setFont(const Font& font);
    const Font& font() const { return m_font; }
    // The distance between two lines: the font's character height.
    int lineHeight() const { return m_lineHeight; }
    int lineCount() const;
    int firstVisibleLine() const;

    struct Selection {
        int start = 0;
        int end = 0;
        friend bool operator==(Selection, Selection) = default;
    };
    Selection selection() const;
    // An end of -1 means the end of the text; a start of -1 only drops the selection.
    void setSelection(int start, int end);
    // As if typed: the limit applies and EN_CHANGE is reported.
    void replaceSelection(const WString& text);
    // In UTF-16 units; 0 gives the default.
    void setLimit(int units);
    int limit() const { return m_limit; }
    // 0 shows the text itself.
    void setPasswordChar(char16_t character);
    char16_t passwordChar() const { return m_passwordChar; }

    // The caret column in client coordinates.
    Rect caretRect() const;

    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

protected:
    // The control's own answer to its colour request and notifications, before the parent.
    virtual bool reflectedColours(ControlColours&) { return false; }
    virtual bool reflectedCommand(uint16_t) { return false; }

private:
    bool isMultiLine() const { return style() & ES_MULTILINE; }
    Point textOrigin() const;
    int viewWidth() const;
    int viewHeight() const;
    void relayout();
    bool fits() const;
    // Replaces [from, to) as the user would; false when nothing could be changed.
    bool edit(int from, int to, WString inserted);
    void moveCaret(int index, bool extend);
    void scrollToCaret();
    void notify(uint16_t code);
    void typeCharacter(char16_t unit);
    void pressKey(uint32_t virtualKey);
    int lineEnd(int line) const;
    int indexAt(Point client) const;
    void paint();

    WString m_text;
    Font m_font;
    int m_lineHeight = 0;
    TextLayout m_layout;
    int m_anchor = 0;
    int m_caret = 0;
    int m_limit = kDefaultEditLimit;
    char16_t m_passwordChar = 0;
    char16_t m_pendingHigh = 0; // first half of a pair typed as two characters
    Point m_scroll;
    bool m_focused = false;
    bool m_selecting = false;
};
