#pragma once

// The display on a desktop or a phone (X11 or Wayland, as SDL chooses): one SDL window
// showing the logical screen at an integer scale (2 on the compositor's own scale, or
// $PICTAPOST_SCALE), drawn with SDL's software renderer so that the pixels are the same on
// every machine. The mouse and the first finger on a touchscreen are the stylus (a held
// finger is a held stylus); the keys are the handset's:
// arrows, Enter, Backspace, Page Up/Down, the soft keys (F1, F2), OK (Escape), and turning
// the handset (F9 or Ctrl+R). Typed text arrives as WM_CHAR.
//
// It plugs itself into the user-interface thread's queue: when the queue is idle it shows
// the screen if anything was drawn, then sleeps in SDL until input or a wake; every
// peekMessage turns the SDL events that came meanwhile into the handset's input, so a
// nested loop sees them whatever it takes; animations present each frame themselves.

#include "platform/display/Display.h"

#include <memory>
#include <optional>

union SDL_Event;
struct SDL_TouchFingerEvent;
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

class SdlDisplay : public Display {
public:
    static Result<std::unique_ptr<SdlDisplay>> create(const WString& title);
    ~SdlDisplay() override;

    int scale() const { return m_scale; }
    SDL_Window* sdlWindow() const { return m_window; }
    void turn() override;
    void setTextInput(bool on) override;
    // Shows the screen now when it changed since it was last shown.
    void present();

private:
    SdlDisplay(SDL_Window* window, SDL_Renderer* renderer, int scale);
    Status makeTexture();
    void sleep(std::chrono::milliseconds limit);
    void takeInput();
    void handle(const SDL_Event& event);
    void handleFinger(const SDL_TouchFingerEvent& finger);
    Point fingerPoint(const SDL_TouchFingerEvent& finger) const;

    struct TrackedFinger {
        int64_t touch;
        int64_t finger;
    };

    SDL_Window* m_window;
    SDL_Renderer* m_renderer;
    SDL_Texture* m_texture = nullptr;
    int m_scale;
    uint32_t m_wakeEvent = 0;
    uint64_t m_shownGeneration = ~uint64_t(0);
    bool m_takingInput = false; // user-interface thread only
    std::optional<TrackedFinger> m_finger; // the finger that is the stylus while it touches
};
