#pragma once

// A font request and its Pango description. Heights follow the handset's logical-font
// rules: negative is the character (em) height in pixels, positive the cell height
// (ascent plus descent), 0 the default.
//
// The face "Tahoma" comes from the fonts registered by FontLibrary; any face falls back
// to DejaVu Sans.

#include "platform/base/WString.h"

#include <memory>

typedef struct _PangoFontDescription PangoFontDescription;

enum : int {
    FW_NORMAL = 400,
    FW_SEMIBOLD = 600,
    FW_BOLD = 700,
};

struct LogFont {
    WString face;
    int height = 0;
    int weight = FW_NORMAL;
    bool underline = false;
};

class Font {
public:
    static Font create(const LogFont& request);

    const LogFont& request() const { return m_request; }
    bool underline() const { return m_request.underline; }
    // The em size Pango draws at, in pixels.
    double emPixels() const { return m_emPixels; }
    // The handset's character (cell) height in pixels: the pitch of an edit control's lines.
    int cellHeight() const { return m_cellHeight; }
    PangoFontDescription* description() const { return m_description.get(); }

private:
    struct FreeDescription {
        void operator()(PangoFontDescription* d) const;
    };
    LogFont m_request;
    double m_emPixels = 0;
    int m_cellHeight = 0;
    std::shared_ptr<PangoFontDescription> m_description;
};
