#include "platform/display/SdlDisplay.h"

#include "platform/gdi/Screen.h"
#include "platform/win/Keys.h"

#include <SDL.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>

namespace {

constexpr int kDefaultScale = 2;
constexpr int kMaxScale = 8;

// The desktop entry's name: the shell matches the window to its entry (and icon) by it.
constexpr char kApplicationId[] = "org.pictapost.Pictapost";

// PICTAPOST_SCALE, or 0 when it is not set to a scale.
int scaleFromEnvironment()
{
    const char* value = std::getenv("PICTAPOST_SCALE");
    int scale = value ? std::atoi(value) : 0;
    return scale >= 1 && scale <= kMaxScale ? scale : 0;
}

uint32_t virtualKeyOf(SDL_Keycode key)
{
    switch (key) {
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_F1: return VK_F1;
    case SDLK_F2: return VK_F2;
    default: return 0;
    }
}

#if defined(__SANITIZE_ADDRESS__)
// SDL loads the X libraries itself and unloads them at the end; what they keep for the
// connection then shows as leaks of an unknown module, so the checker skips SDL's calls
// into them.
struct IgnoreLeaksOfXlibraries {
    IgnoreLeaksOfXlibraries() { __lsan_disable(); }
    ~IgnoreLeaksOfXlibraries() { __lsan_enable(); }
};
#else
struct IgnoreLeaksOfXlibraries {};
#endif

// Xlib's error report as its ABI lays it out (its headers' names clash with ours).
struct XErrorReport {
    int type;
    void* display;
    unsigned long resource;
    unsigned long serial;
    unsigned char errorCode;
    unsigned char requestCode;
    unsigned char minorCode;
};
using XErrorHandler = int (*)(void* display, XErrorReport* error);
constexpr unsigned char kBadWindow = 3;
constexpr unsigned char kSendEventRequest = 25;

XErrorHandler gEarlierXErrorHandler = nullptr;

int dropSendEventToAGoneWindow(void* display, XErrorReport* error)
{
    if (error->errorCode == kBadWindow && error->requestCode == kSendEventRequest)
        return 0;
    return gEarlierXErrorHandler ? gEarlierXErrorHandler(display, error) : 0;
}

// SDL wakes a loop that waits in SDL_WaitEvent by sending an event to the program's own
// window over a second X connection. When the window is destroyed before the server has
// taken that event, the server answers BadWindow, and Xlib's default handler ends the
// process with status 1 (at the close of the window, skipping what was still to run).
// An event for a window that is gone has nowhere to go: that error is dropped, every other
// one goes on to the handler before. Installed before SDL starts: SDL chains its own
// handler to the one it finds and puts that back before it closes its connections, where
// the late error is read. The library stays loaded; SDL opens the same one.
void handleXErrorsOfSdlWakeUps()
{
    [[maybe_unused]] static const bool installed = [] {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        auto setHandler = x11 ? reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(dlsym(x11, "XSetErrorHandler")) : nullptr;
        if (setHandler)
            gEarlierXErrorHandler = setHandler(dropSendEventToAGoneWindow);
        return setHandler != nullptr;
    }();
}

} // namespace

Result<std::unique_ptr<SdlDisplay>> SdlDisplay::create(const WString& title)
{
    [[maybe_unused]] IgnoreLeaksOfXlibraries ignore;
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // A tap is a tap: the first one on a window that just took the focus counts too.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Read by the Wayland and X11 drivers as the app id and the window class; one set by the
    // user stays.
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", kApplicationId, 0);
    ::setenv("SDL_VIDEO_X11_WMCLASS", kApplicationId, 0);
    handleXErrorsOfSdlWakeUps();
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return Error { std::string("cannot start SDL: ") + SDL_GetError() };
    // Without PICTAPOST_SCALE the window is twice the screen in the desktop's own units and
    // drawn at the compositor's scale (a HiDPI output gives more pixels); with it, that many
    // pixels per logical pixel. Resizable, so that a phone's shell may fill its screen: the
    // picture keeps the largest integer scale that fits.
    int chosenScale = scaleFromEnvironment();
    int scale = chosenScale ? chosenScale : kDefaultScale;
    uint32_t flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE | (chosenScale ? 0 : SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Window* window = SDL_CreateWindow(title.toUtf8().c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
        kPortraitScreen.width * scale, kPortraitScreen.height * scale, flags);
    if (!window) {
        std::string error = SDL_GetError();
        SDL_Quit();
        return Error { "cannot open the window: " + error };
    }
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        std::string error = SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_Quit();
        return Error { "cannot make the renderer: " + error };
    }
    std::unique_ptr<SdlDisplay> display(new SdlDisplay(window, renderer, scale));
    if (Status made = display->makeTexture(); !made.ok())
        return Error { made.error() };
    return display;
}

SdlDisplay::SdlDisplay(SDL_Window* window, SDL_Renderer* renderer, int scale)
    : Display(kPortraitScreen)
    , m_window(window)
    , m_renderer(renderer)
    , m_scale(scale)
    , m_wakeEvent(SDL_RegisterEvents(1))
{
    setTextInput(false);
    setDisplayHooks({ [this](std::chrono::milliseconds limit) { sleep(limit); },
        [wake = m_wakeEvent] {
            SDL_Event event {};
            event.type = wake;
            SDL_PushEvent(&event); // safe from any thread
        },
        [this] { takeInput(); }, [this] { present(); } });
}

SdlDisplay::~SdlDisplay()
{
    [[maybe_unused]] IgnoreLeaksOfXlibraries ignore;
    setDisplayHooks({});
    if (m_texture)
        SDL_DestroyTexture(m_texture);
    SDL_DestroyRenderer(m_renderer);
    SDL_DestroyWindow(m_window);
    SDL_Quit();
}

Status SdlDisplay::makeTexture()
{
    [[maybe_unused]] IgnoreLeaksOfXlibraries ignore;
    Size size = screenSize();
    if (m_texture)
        SDL_DestroyTexture(m_texture);
    SDL_SetWindowMinimumSize(m_window, size.width, size.height);
    SDL_SetWindowSize(m_window, size.width * m_scale, size.height * m_scale);
    // Turned, the window stays centred on its desktop instead of growing off its edge.
    int display = std::max(SDL_GetWindowDisplayIndex(m_window), 0);
    SDL_SetWindowPosition(m_window, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    // Logical size: SDL scales the picture up and the mouse coordinates down.
    SDL_RenderSetLogicalSize(m_renderer, size.width, size.height);
    SDL_RenderSetIntegerScale(m_renderer, SDL_TRUE);
    m_texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, size.width, size.height);
    if (!m_texture)
        return Error { std::string("cannot make the screen texture: ") + SDL_GetError() };
    m_shownGeneration = ~uint64_t(0);
    return {};
}

void SdlDisplay::turn()
{
    Display::turn();
    if (Status made = makeTexture(); !made.ok())
        SDL_Log("%s", made.error().c_str()); // the old texture is gone; the next turn tries again
}

void SdlDisplay::setTextInput(bool on)
{
    Display::setTextInput(on);
    [[maybe_unused]] IgnoreLeaksOfXlibraries ignore; // the input method is set up here
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

void SdlDisplay::present()
{
    [[maybe_unused]] IgnoreLeaksOfXlibraries ignore;
    Bitmap& pixels = Screen::pixels();
    if (!m_texture || Screen::generation() == m_shownGeneration)
        return;
    cairo_surface_flush(pixels.surface());
    SDL_UpdateTexture(m_texture, nullptr, cairo_image_surface_get_data(pixels.surface()), cairo_image_surface_get_stride(pixels.surface()));
    SDL_RenderClear(m_renderer);
    SDL_RenderCopy(m_renderer, m_texture, nullptr, nullptr);
    SDL_RenderPresent(m_renderer);
    m_shownGeneration = Screen::generation();
}

void SdlDisplay::sleep(std::chrono::milliseconds limit)
{
    // Runs inside the queue's wait: nothing here may dispatch. A task bar that has to
    // repaint first returns to the loop, which paints it and comes back.
    refreshPlatformWindows();
    if (taskBar().needsPaint())
        return;
    present();
    // Waits for an event without taking it: the next peekMessage turns it into input.
    [[maybe_unused]] IgnoreLeaksOfXlibraries ignore; // reading events loads the keyboard map
    if (limit.count() < 0)
        SDL_WaitEvent(nullptr);
    else
        SDL_WaitEventTimeout(nullptr, int(limit.count()));
}

void SdlDisplay::takeInput()
{
    // A handler run for one event (activation, a turn) may peek again: the events after it
    // wait for this call, so they keep their order.
    if (m_takingInput)
        return;
    m_takingInput = true;
    [[maybe_unused]] IgnoreLeaksOfXlibraries ignore;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type != m_wakeEvent)
            handle(event);
    }
    m_takingInput = false;
}

Point SdlDisplay::fingerPoint(const SDL_TouchFingerEvent& finger) const
{
    // The renderer has already made the finger's 0..1 place one across the logical screen.
    int width = 0, height = 0;
    SDL_RenderGetLogicalSize(m_renderer, &width, &height);
    auto along = [](float at, int length) { return std::clamp(int(std::lround(at * float(length - 1))), 0, length - 1); };
    return { along(finger.x, width), along(finger.y, height) };
}

void SdlDisplay::handleFinger(const SDL_TouchFingerEvent& finger)
{
    // One finger is the stylus; others that touch meanwhile are ignored.
    const bool tracked = m_finger && m_finger->touch == finger.touchId && m_finger->finger == finger.fingerId;
    if (finger.type == SDL_FINGERDOWN && !m_finger) {
        m_finger = TrackedFinger { finger.touchId, finger.fingerId };
        injectStylus(StylusAction::Down, fingerPoint(finger));
    } else if (finger.type == SDL_FINGERMOTION && tracked) {
        injectStylus(StylusAction::Move, fingerPoint(finger));
    } else if (finger.type == SDL_FINGERUP && tracked) {
        m_finger.reset();
        injectStylus(StylusAction::Up, fingerPoint(finger));
    }
}

void SdlDisplay::handle(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        handleFinger(event.tfinger);
        break;
    // SDL also reports a touch as the mouse (SDL_TOUCH_MOUSEID): the finger events carry it.
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && event.button.which != SDL_TOUCH_MOUSEID)
            injectStylus(event.type == SDL_MOUSEBUTTONDOWN ? StylusAction::Down : StylusAction::Up, { event.button.x, event.button.y });
        break;
    case SDL_MOUSEMOTION:
        if ((event.motion.state & SDL_BUTTON_LMASK) && event.motion.which != SDL_TOUCH_MOUSEID)
            injectStylus(StylusAction::Move, { event.motion.x, event.motion.y });
        break;
    case SDL_MOUSEWHEEL: {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        float logicalX = 0, logicalY = 0;
        SDL_RenderWindowToLogical(m_renderer, x, y, &logicalX, &logicalY);
        injectWheel(event.wheel.y * 120, { int(logicalX), int(logicalY) });
        break;
    }
    case SDL_TEXTINPUT:
        if (!(SDL_GetModState() & KMOD_CTRL))
            injectText(WString::fromUtf8(event.text.text));
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        bool down = event.type == SDL_KEYDOWN;
        SDL_Keycode key = event.key.keysym.sym;
        if (key == SDLK_F9 || (key == SDLK_r && (event.key.keysym.mod & KMOD_CTRL))) {
            if (down && !event.key.repeat)
                turn();
        } else if (key == SDLK_ESCAPE) {
            if (down)
                injectOkButton();
        } else if (uint32_t vk = virtualKeyOf(key)) {
            injectKey(down ? KeyAction::Down : KeyAction::Up, vk);
        }
        break;
    }
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED)
            m_shownGeneration = ~uint64_t(0);
        break;
    case SDL_QUIT:
        postQuitMessage(0);
        break;
    }
}
