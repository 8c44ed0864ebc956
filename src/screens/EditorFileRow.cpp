/*
 * Turns a picked path into a prepared file with a thumbnail, and draws both with a delete button.
 * setValue replaces the prepared file and converts whichever thumbnail form came with it into a
 * bitmap; draw then fits that bitmap into the square. The row's height depends on the screen's
 * orientation, so draw lays the row out again before it uses any coordinates.
 */
#include "screens/EditorFileRow.h"

#include "platform/win/WindowSystem.h"
#include "toolkit/SkinDrawing.h"

#include <algorithm>

namespace {

constexpr int kSquare = 39;
constexpr int kThumbnailBox = 37;

Bitmap bitmapOf(const PixelBuffer& pixels)
{
    return Bitmap::fromPixels(pixels.width(), pixels.height(), { pixels.data(), size_t(pixels.width()) * pixels.height() },
        PixelFormat::Alpha);
}

// Widens each 5-6-5 pixel to eight bits a channel with full alpha. Scaling by 255 / 31 and 255 /
// 63 maps the largest value to 255; a red of 16 becomes 16 * 255 / 31 = 131.
Bitmap bitmapOf(const Rgb565Bitmap& frame)
{
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(frame.width) * frame.height);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            uint32_t p = frame.pixelAt(x, y);
            uint32_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
            pixels.push_back(0xFF000000u | ((r * 255 / 31) << 16) | ((g * 255 / 63) << 8) | (b * 255 / 31));
        }
    }
    return Bitmap::fromPixels(frame.width, frame.height, pixels, PixelFormat::Opaque);
}

} // namespace

EditorFileRow::EditorFileRow(int32_t kind, const MediaPreparer& preparer)
    : EditorRow(kind)
    , m_preparer(preparer)
{
}

EditorFileRow::~EditorFileRow()
{
    MediaPreparer::discard(m_file);
}

bool EditorFileRow::create(Window&, const Rect& rect, const EditorFonts& fonts)
{
    m_fonts = &fonts;
    layout(rect);
    return true;
}

bool EditorFileRow::setValue(const WString& pickedPath)
{
    // The old copy goes before the new one is prepared, so a failed pick does not bring the
    // earlier file back. Clearing both members keeps the row from naming the discarded copy or
    // showing its thumbnail.
    MediaPreparer::discard(m_file);
    m_file = {};
    m_thumbnail = {};
    bool prepared = kind() == kRowPicture ? m_preparer.preparePicture(m_file, pickedPath) : m_preparer.prepareVideo(m_file, pickedPath);
    if (!prepared)
        return false;
    if (const auto* picture = std::get_if<PixelBuffer>(&m_file.thumbnail); picture && !picture->empty())
        m_thumbnail = bitmapOf(*picture);
    else if (const auto* frame = std::get_if<Rgb565Bitmap>(&m_file.thumbnail); frame && frame->width > 0)
        m_thumbnail = bitmapOf(*frame);
    return true;
}

int EditorFileRow::height() const
{
    return isPortraitScreen() ? kPortraitHeight : kLandscapeHeight;
}

void EditorFileRow::layout(const Rect& rect)
{
    EditorRow::layout(rect);
    // Read back through rect(), which has the row's current height; the parameter's height is not
    // used.
    Rect row = this->rect();
    bool picture = kind() == kRowPicture;
    Rect box { row.right - (picture ? 58 : 53), row.top + (picture ? 6 : 4), row.right, row.bottom };
    // The pictures are set up once; later layouts only move the button.
    if (m_delete.kind == SkinButton::None)
        m_delete.setup(SkinButton::Pictures, box.left, box.top, box.right, box.bottom, 135, 136, 0, true);
    m_delete.rect = box;
}

void EditorFileRow::draw(DC& dc, int scrollY)
{
    // The orientation may have changed since the last layout.
    layout(laidOut());
    Rect row = rect().translated(0, -scrollY);
    if (isSelected())
        drawBitmapResource(dc, isPortraitScreen() ? 132 : 138, row.left, row.top);
    drawSeparator(dc, scrollY, kind() == kRowPicture ? 1 : 0);
    Rect square = Rect::fromSize(row.left + 10, row.top + (row.height() - kSquare) / 2, kSquare, kSquare);
    dc.fillRect(square, 0x000000);
    if (!m_thumbnail.isEmpty()) {
        // Fitted into the inner square, its aspect kept.
        int w = m_thumbnail.width(), h = m_thumbnail.height();
        // The longer side becomes 37 and the other is scaled down with it: 80 x 60 gives 37 x 27,
        // placed 5 pixels below the inner square's top. The minimum of 1 keeps a very narrow
        // picture visible, as 10 * 37 / 400 would round to 0.
        int fitW = w >= h ? kThumbnailBox : std::max(1, w * kThumbnailBox / h);
        int fitH = h >= w ? kThumbnailBox : std::max(1, h * kThumbnailBox / w);
        Rect inner = Rect::fromSize(square.left + 1 + (kThumbnailBox - fitW) / 2, square.top + 1 + (kThumbnailBox - fitH) / 2, fitW, fitH);
        dc.stretchBlt(inner, m_thumbnail, { 0, 0, w, h });
    }
    if (!fileName().empty()) {
        // Ends before the delete button, which would cover the name's end.
        Rect nameBox { row.left + 59, row.top, m_delete.rect.left, row.bottom };
        dc.setFont(m_fonts->field);
        dc.setTextColour(isSelected() ? 0xFFFFFF : 0x000000);
        dc.drawText(fileName(), nameBox, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    }
    m_delete.draw(dc, 0, -scrollY);
}
