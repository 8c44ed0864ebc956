#pragma once

// The upload editor: the screen on which the user composes one upload for one site, from
// the fields the site offers and the pictures and clips picked, and then either sends it
// (the run starts, upload.xml is written and the progress popup shows) or, in reservation
// mode, hands over to the reservation screen, whose Save builds the group into a
// reservation file. The group's rules (what is offered and required, the records, the
// file cap) are the engine's, so the phone and the command line cannot disagree.
//
// The editor sees every stylus message of its fields before they do: a press that moves
// more than 5 pixels up or down is a drag of the whole screen (the fields hide meanwhile);
// one that does not is a tap, which selects the row under it, works the row's button, or
// goes on to the field under the pen.

#include "data/SiteInfo.h"
#include "engine/MediaPreparer.h"
#include "engine/UploadGroupBuilder.h"
#include "protocol/AlbumListAnswer.h"
#include "screens/EditorRowList.h"
#include "screens/FrameScreens.h"
#include "screens/UploadProgressPopup.h"
#include "toolkit/CCtrlScrollbar.h"
#include "toolkit/CWndScroll.h"

#include <filesystem>
#include <memory>
#include <optional>

class CWndPopupMenu;
class DeviceIdentity;
class ScreenFrame;
class UploadRunner;

class CWndEditor final : public CWndScroll, public EditorScreen {
public:
    static constexpr uint32_t kAlbumPopupId = kRowAlbum;
    static constexpr uint32_t kPrivacyPopupId = kRowPrivacy;
    static constexpr int kDragDistance = 5;

    CWndEditor(ScreenFrame& frame, UploadRunner& runner, const DeviceIdentity& identity);
    ~CWndEditor() override;

    // EditorScreen.
    Window& screenWindow() override { return *this; }
    void openForSite(const SiteInfo& site, EditorMode mode) override;
    void fillFromReservation(const std::filesystem::path& reservationFile) override;
    void leaveInput() override;
    EditorMode mode() const override { return m_mode; }
    WString siteId() const override { return m_site.id; }
    bool onCommand(uint32_t command) override;
    std::optional<bool> isCommandEnabled(uint32_t command) const override;

    // Checks the rows and builds the group. Without a time the run starts on it (upload.xml
    // written, the popup shown); with one it is saved as the reservation of that time. The
    // path written, "" (after telling the user why) when nothing was written or started.
    WString buildGroup(std::optional<int64_t> reservationTime) override;
    std::optional<std::vector<UploadRecord>> reservationGroup() override;
    bool isEditingReservation() const { return m_editingReservation; }

    const EditorRowList& rows() const { return m_rows; }
    UploadProgressPopup& progressPopup() { return *m_popup; }
    CWndPopupMenu* choicePopup(int32_t kind) const;
    const AlbumListAnswer& albums() const { return m_albums; }

    bool preTranslateMessage(const MSG& msg) override;
    LRESULT windowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

private:
    struct Press {
        bool active = false;
        bool dragging = false;
        Point down;        // editor client coordinates
        HWND target;       // the window the press was meant for
        LPARAM targetDown = 0;
    };

    bool onCreate();
    void empty();
    void addRow(std::unique_ptr<EditorRow> row, int32_t maxLength, bool required);
    // Prepares a picked or stored file as a new file row; false when it cannot be prepared.
    bool addFile(const WString& path, FileKind kind);
    void addFiles();
    void upload();
    GroupInput input() const;
    // The message of the first missing input, "" when the rows can make a group.
    WString problem() const;
    void showMessage(const WString& text) const;
    void layout();
    void scrollToSelected();
    void setupChoicePopups();
    void hideChoicePopups();
    void tapButton(int32_t kind);
    bool fetchAlbums();
    void showChoicePopup(int32_t kind, const SkinButton& button);
    void applyPick(int32_t kind);
    void penDown(HWND target, Point client, LPARAM targetLParam);
    void penMove(Point client);
    void penUp(Point client);
    void releaseButtons();
    void paint();

    ScreenFrame& m_frame;
    UploadRunner& m_runner;
    const DeviceIdentity& m_identity;
    SiteInfo m_site;
    std::unique_ptr<UploadGroupBuilder> m_builder; // over m_site
    EditorFonts m_fonts;
    EditorRowList m_rows;
    AlbumListAnswer m_albums;
    bool m_albumsFetched = false;
    EditorMode m_mode = EditorMode::Upload;
    bool m_editingReservation = false;
    std::unique_ptr<MediaPreparer> m_preparer;
    std::unique_ptr<UploadProgressPopup> m_popup;
    std::unique_ptr<CWndPopupMenu> m_albumPopup;
    std::unique_ptr<CWndPopupMenu> m_privacyPopup;
    CCtrlScrollbar m_bar;
    Press m_press;
};
