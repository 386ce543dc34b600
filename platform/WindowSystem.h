// Finding another program's top-level window by its title and reading where it stands.
// One backend per window system (x11/ today, win32/ later); callers only see this
// interface, so tests and benchmarks can hand the console monitor a real connection of
// their own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace lvplatform {

struct TPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct TRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

// Show states, with the values the Win32 API gives them.
constexpr std::uint32_t SW_HIDE = 0;
constexpr std::uint32_t SW_SHOWNORMAL = 1;
constexpr std::uint32_t SW_SHOWMINIMIZED = 2;
constexpr std::uint32_t SW_SHOWMAXIMIZED = 3;

// Placement flags.
constexpr std::uint32_t WPF_SETMINPOSITION = 1;
constexpr std::uint32_t WPF_RESTORETOMAXIMIZED = 2;

// The placement record, laid out as the Win32 one (44 bytes) so the Win32 backend can
// fill it directly.
struct WINDOWPLACEMENT {
    std::uint32_t length = 0;
    std::uint32_t flags = 0;
    std::uint32_t showCmd = 0;
    TPoint ptMinPosition;
    TPoint ptMaxPosition;
    TRect rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44, "WINDOWPLACEMENT must keep the Win32 size");

// A window of the window system; 0 is no window.
using TWindowHandle = std::uint64_t;

class IWindowSystem {
public:
    virtual ~IWindowSystem() = default;

    // The first top-level window whose whole title equals `title` without regard to
    // letter case, or 0. Hidden and minimised windows count.
    virtual TWindowHandle FindWindow(const std::string& title) = 0;

    // Fills `placement` for `window`; false (and `placement` untouched) when the window
    // does not exist (any more). `placement.length` must be sizeof(WINDOWPLACEMENT).
    // rcNormalPosition is the outer frame rectangle in screen coordinates. A maximised
    // window also gets WPF_RESTORETOMAXIMIZED and its frame's top-left in ptMaxPosition;
    // positions that are not known read -1.
    virtual bool GetWindowPlacement(TWindowHandle window, WINDOWPLACEMENT& placement) = 0;

    // Makes `window` belong to `owner`, so the window manager keeps it above the owner and
    // raises it whenever the owner is raised or activated (X11: WM_TRANSIENT_FOR; Win32:
    // the owner window). Writes only when the window belongs elsewhere, so it may be called
    // on every tick. False when either window is 0 or gone.
    virtual bool SetTransientFor(TWindowHandle window, TWindowHandle owner) = 0;

    // Width of a sizable window's frame in screen units (SM_CXFRAME); the X11 backend
    // reports exact frame rectangles and so returns 0.
    virtual std::int32_t FrameWidth() = 0;

    // A count that moves whenever the answers of the three calls above may have changed.
    // A caller that reads the same count as before its last calls may keep their answers.
    // A backend the system does not tell of changes moves it on every read.
    virtual std::uint64_t ChangeCount() = 0;

    // For a caller with an event loop of its own: the descriptor the window system's news
    // arrives on, or -1 (none; the backend keeps reading for itself). From this call on,
    // the backend no longer reads the descriptor on every call above, which an idle docking
    // tick would otherwise pay for with a system call; the caller calls EventsReady
    // whenever the descriptor is readable.
    virtual int WatchEvents() { return -1; }
    // Reads what has arrived. False when the connection is gone for good: its descriptor
    // then stays readable, and the caller must stop watching it.
    virtual bool EventsReady() { return false; }
};

// A connection to the session's window system, held until the returned handle goes, or
// null when none opens ($DISPLAY when `displayName` is empty; never null on Windows).
// An X server resets when its last client leaves and refuses clients until it is done: a
// program that may be the display's only client (started before the window manager)
// holds this until the toolkit has connected, and opening retries through such a reset
// for up to a second, which is also how long a display that is not there takes to say so.
std::shared_ptr<void> HoldDisplay(const std::string& displayName = std::string());

// SM_CXFRAME of the session without a connection: what FrameWidth() gives.
std::int32_t SystemFrameWidth();

// The backend for the running session: on X11 a connection to $DISPLAY of its own. When
// no display can be reached the object still exists and finds nothing.
std::shared_ptr<IWindowSystem> CreateWindowSystem();

// Same, for a named display (tests, benchmarks); an empty name means $DISPLAY.
std::shared_ptr<IWindowSystem> CreateWindowSystem(const std::string& displayName);

// Compares two UTF-8 titles the way window titles are matched: whole text, letter case
// ignored (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters).
bool TitlesEqualIgnoringCase(const std::string& a, const std::string& b);

// The key TitlesEqualIgnoringCase compares: the title with those letters folded.
std::string FoldTitleCase(const std::string& title);

} // namespace lvplatform
