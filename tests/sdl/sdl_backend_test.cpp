// The SDL backend on an X server of its own: what the server shows, the
// host windows' places, order and properties, and the input that xdotool
// sends, as USER would receive it.
#include "host/host.h"
#include "x_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

// After GoogleTest: X's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

namespace w16::test {
namespace {

using host::HostInput;
using host::HostWindowState;
using Kind = HostInput::Kind;

// The size of the server's screen, in host pixels. ShowFrame divides it by the scale to get the
// emulated screen (1024 by 768 at scale 1, 512 by 384 at scale 2), and the screenshots are
// asserted to have exactly this size.
constexpr int kHostWidth = 1024;
constexpr int kHostHeight = 768;

// The casts are needed because braces refuse to narrow an int to a 16-bit field. Coordinates must
// therefore fit in 16 bits; negative ones are fine and are used for windows partly off the screen.
RECT Rect(int left, int top, int right, int bottom) {
    return RECT{int16_t(left), int16_t(top), int16_t(right), int16_t(bottom)};
}

// A visible window; tests that want it hidden, minimized or active set that field afterwards. This
// function hides Xlib's type of the same name inside the namespace, which is why the X type is
// written ::Window throughout.
HostWindowState Window(HWND id, RECT rect, const char* title, bool popup = false) {
    HostWindowState s;
    s.window = id;
    s.rect = rect;
    s.titleUtf8 = title;
    s.visible = true;
    s.popup = popup;
    return s;
}

// A frame no two neighbouring pixels of which are alike, and none black
// (the bare server's background).
struct TestFrame {
    // Red steps by 5 along x, green by 3 along y and blue by 1 along both, so a picture shifted by
    // one pixel differs everywhere. Blue has its top bit set, so no pixel is black. Pixel (10, 20)
    // is red 50, green 60, blue 0x80 | 30, that is 0x323C9E.
    int width, height;
    // Row after row without padding, 0x00RRGGBB. The top byte stays zero so that a value can be
    // compared directly with a screenshot's pixel.
    std::vector<uint32_t> pixels;

    TestFrame(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[std::size_t(y) * w + x] = (uint32_t((x * 5) & 0xFF) << 16) |
                                                 (uint32_t((y * 3) & 0xFF) << 8) |
                                                 (0x80u | uint32_t((x + y) & 0x7F));
    }
    // The view points into this object's pixels and owns nothing, so the TestFrame must outlive
    // its use.
    host::Frame View() const { return host::Frame{width, height, pixels.data()}; }
    uint32_t At(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// An X client of the test's own, beside the backend's connection.
class Observer {
  public:
    // XOpenDisplay gives null when the server cannot be reached. The constructor lets that pass;
    // Open asserts Get() before any other method uses the connection.
    explicit Observer(const std::string& name) : d_(XOpenDisplay(name.c_str())) {}
    ~Observer() {
        if (d_)
            XCloseDisplay(d_);
    }
    ::Display* Get() const { return d_; }

    // The top-level windows, bottom-most first, with their names.
    std::vector<std::pair<::Window, std::string>> Children() const {
        std::vector<std::pair<::Window, std::string>> out;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        // XQueryTree returns zero on failure, which comes out as an empty list. It reports
        // children in stacking order from the bottom up, and the stacking test relies on that
        // order being kept here.
        if (!XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &count))
            return out;
        for (unsigned i = 0; i < count; ++i)
            out.emplace_back(children[i], Name(children[i]));
        if (children)
            XFree(children);
        return out;
    }
    ::Window Find(const std::string& name) const {
        // With equal names the bottom-most window wins. No match gives 0, which is no valid
        // window, so callers assert on it before they pass the result to other X calls.
        for (auto& [w, n] : Children())
            if (n == name)
                return w;
        return 0;
    }
    // _NET_WM_NAME holds UTF-8 in 8-bit items, so the bytes can be compared with the UTF-8
    // literals in the tests. A window without the property gets an empty name.
    std::string Name(::Window w) const {
        std::vector<unsigned char> bytes = Property(w, "_NET_WM_NAME", 8);
        return std::string(bytes.begin(), bytes.end());
    }
    // A property's items as bytes (format 8) or as longs (format 32).
    std::vector<unsigned char> Property(::Window w, const char* name, int format) const {
        Atom type;
        int actualFormat = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned char> out;
        // The length counts 32-bit units, so up to 4 MiB are read in one go, ample for an icon. A
        // property that does not exist still returns Success, but with format 0, so the format
        // comparison turns it into an empty result.
        if (XGetWindowProperty(d_, w, XInternAtom(d_, name, False), 0, 1 << 20, False,
                               AnyPropertyType, &type, &actualFormat, &items, &after,
                               &data) == Success &&
            data && actualFormat == format) {
            // Xlib hands out format 32 items as longs, which take 8 bytes each on a 64-bit host
            // although only 32 bits carry data. Counting 4 bytes an item would cut such a property
            // in half.
            std::size_t size = format == 8 ? items : items * sizeof(long);
            out.assign(data, data + size);
        }
        if (data)
            XFree(data);
        return out;
    }
    // Copying the bytes into a vector of longs avoids reading longs through a byte pointer. A
    // missing property gives an empty vector, so callers check the size before indexing.
    std::vector<long> LongProperty(::Window w, const char* name) const {
        std::vector<unsigned char> bytes = Property(w, name, 32);
        std::vector<long> out(bytes.size() / sizeof(long));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(long));
        return out;
    }

  private:
    ::Display* d_;
};

class SdlBackendTest : public ::testing::Test {
  protected:
    // A scale of 0 leaves the choice to the backend. A failed ASSERT returns from this helper
    // alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a null
    // backend_.
    void Open(int scale, std::vector<std::string> serverArguments = {}) {
        server_ = std::make_unique<XServer>(std::move(serverArguments));
        ASSERT_TRUE(server_->Start()) << server_->Error();
        ::setenv("DISPLAY", server_->Name().c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        // The server has to be running and DISPLAY has to name it before the backend is created.
        // WAYLAND_DISPLAY is gone by now too, so that SDL cannot open windows on the desktop of
        // whoever runs the tests.
        backend_ = host::CreateSdlBackend(scale);
        ASSERT_TRUE(backend_) << "the SDL backend did not open " << server_->Name();
        observer_ = std::make_unique<Observer>(server_->Name());
        ASSERT_TRUE(observer_->Get());
    }
    void TearDown() override {
        // Both clients disconnect before their server stops, since Xlib by default ends the whole
        // process when a connection breaks. server_ is null if a test failed before Open made one.
        backend_.reset();
        observer_.reset();
        if (server_)
            server_->Stop();
    }

    // The emulated screen at the backend's scale, with the test frame on it.
    void ShowFrame() {
        // Needs an open backend, and must come before Present and the screenshot check, which both
        // read frame_. The division drops a remainder: at scale 3 the frame would be 341 wide, one
        // host column short of 1024.
        int scale = backend_->Scale();
        frame_ = std::make_unique<TestFrame>(kHostWidth / scale, kHostHeight / scale);
        backend_->DisplayChanged(frame_->width, frame_->height, 24);
    }
    void Present() { backend_->Present(frame_->View(), Rect(0, 0, frame_->width, frame_->height)); }
    // The list runs from the bottom-most window to the top-most. The copy kept in windows_ is what
    // the screenshot check later draws its expectation from, so tests go through here rather than
    // call SyncWindows directly.
    void Sync(const std::vector<HostWindowState>& windows) {
        windows_ = windows;
        backend_->SyncWindows(windows);
    }

    // Every input that arrives within `ms`, or until `until` returns true
    // for one of them.
    std::vector<HostInput> Pump(int ms, const std::function<bool(const HostInput&)>& until = {}) {
        std::vector<HostInput> got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (!backend_->WaitInput(int(std::max<long long>(1, left.count()))))
                continue;
            HostInput in;
            while (backend_->PollInput(in)) {
                got.push_back(in);
                if (until && until(in))
                    return got;
            }
        }
        return got;
    }
    // Takes input until done() holds, at most kSettle; done()'s answer then.
    static constexpr int kSettle = 5000;
    bool PumpUntil(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettle);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Pump(10);
        }
        return true;
    }

    // The screenshot shows, in each shown window's host rectangle, its part
    // of the frame (scaled), and the bare background everywhere else.
    // The server may take a moment to show what the backend sent: the
    // screen is taken again until it matches, for at most kSettle.
    void ExpectScreenShowsWindows(const std::string& shot) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettle);
        int wrong = 0;
        std::string first;
        do {
            Pump(10);
            ASSERT_NO_FATAL_FAILURE(CompareScreen(shot, wrong, first));
        } while (wrong != 0 && std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(wrong, 0) << shot << ": " << wrong << " pixels differ, first at " << first;
    }
    void CompareScreen(const std::string& shot, int& wrong, std::string& first) {
        Picture picture;
        ASSERT_TRUE(server_->Screenshot(TempPath(shot), picture)) << shot;
        ASSERT_EQ(picture.width, kHostWidth);
        ASSERT_EQ(picture.height, kHostHeight);
        int scale = backend_->Scale();
        wrong = 0;
        first.clear();
        for (int y = 0; y < kHostHeight; ++y) {
            for (int x = 0; x < kHostWidth; ++x) {
                int ex = x / scale, ey = y / scale;
                uint32_t want = 0;
                for (const HostWindowState& s : windows_) {
                    if (!s.visible || s.minimized)
                        continue;
                    if (ex >= s.rect.left && ex < s.rect.right && ey >= s.rect.top &&
                        ey < s.rect.bottom)
                        want = ex < frame_->width && ey < frame_->height ? frame_->At(ex, ey) : 0;
                }
                if (picture.At(x, y) != want && wrong++ == 0) {
                    char text[160];
                    std::snprintf(text, sizeof text, "host (%d, %d): %06x, expected %06x", x, y,
                                  picture.At(x, y), want);
                    first = text;
                }
            }
        }
    }

    // Takes host pixels, not emulated ones. The pump afterwards swallows the motion this causes,
    // so that a test's next Pump starts with its own input.
    void MovePointer(int hostX, int hostY) {
        ASSERT_TRUE(
            server_->Xdotool("mousemove " + std::to_string(hostX) + " " + std::to_string(hostY)));
        Pump(100);
    }

    std::unique_ptr<XServer> server_;
    std::unique_ptr<host::HostBackend> backend_;
    std::unique_ptr<Observer> observer_;
    // What the windows ought to show, not necessarily what was last presented: the dirty part test
    // edits it to match a partial update.
    std::unique_ptr<TestFrame> frame_;
    std::vector<HostWindowState> windows_;
};

// ------------------------------------------------------------- the screen

TEST_F(SdlBackendTest, ReportsTheServersDisplayAndNamesItAsTheDesktop) {
    // At scale 0 the backend chooses for itself, and the reported size must still be in host
    // pixels.
    ASSERT_NO_FATAL_FAILURE(Open(0));
    host::DisplayInfo d = backend_->Display();
    EXPECT_EQ(d.width, kHostWidth);
    EXPECT_EQ(d.height, kHostHeight);
    EXPECT_EQ(d.bits, 24);
    EXPECT_EQ(backend_->DesktopName(), server_->Name());
    // The same screen by its longer name is the same desktop.
    ::setenv("DISPLAY", (server_->Name() + ".0").c_str(), 1);
    // If the server is called \":5\", DISPLAY now says \":5.0\", and the expected name is still
    // \":5\": the screen number is dropped so that both spellings lead to one desktop.
    EXPECT_EQ(backend_->DesktopName(), server_->Name());
}

// With nothing given, the server's density decides: 100 dpi gives 1 and 200 dpi gives 2. A given
// scale wins over the density in both directions, 3 on the ordinary screen and 1 on the dense one.
struct ScaleCase {
    const char* name;
    int given; // W16_SCALE, 0: not given
    const char* dpi;
    int expected;
};

class SdlBackendScale : public SdlBackendTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(SdlBackendScale, PicksTheScale) {
    const ScaleCase& c = GetParam();
    // The density is a server argument because it is a property of the screen, so each case needs
    // a server started for it.
    ASSERT_NO_FATAL_FAILURE(Open(c.given, {"-dpi", c.dpi}));
    EXPECT_EQ(backend_->Scale(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SdlBackendScale,
                         ::testing::Values(ScaleCase{"ordinary_screen", 0, "100", 1},
                                           ScaleCase{"dense_screen", 0, "200", 2},
                                           ScaleCase{"given_on_ordinary", 3, "100", 3},
                                           ScaleCase{"given_on_dense", 1, "200", 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// The parameter is the scale. Window rectangles stay in emulated coordinates and are the same at
// both scales, except for the one tied to the frame's height.
class SdlBackendShown : public SdlBackendTest, public ::testing::WithParamInterface<int> {};

// Windows at their places, hidden and minimized ones absent (a bare server
// has no task bar to minimize to), one partly beyond the screen's edges;
// then moved, resized, shown and restored.
TEST_P(SdlBackendShown, EachWindowShowsItsRectangleOfTheFrame) {
    ASSERT_NO_FATAL_FAILURE(Open(GetParam()));
    ShowFrame();
    const int h = frame_->height;
    HostWindowState main = Window(1, Rect(10, 20, 300, 200), "main");
    HostWindowState box = Window(2, Rect(250, 150, 500, 300), "box", true);
    HostWindowState hidden = Window(3, Rect(320, 20, 380, 60), "hidden");
    hidden.visible = false;
    HostWindowState minimized = Window(4, Rect(50, 220, 150, 260), "minimized");
    minimized.minimized = true;
    HostWindowState edge = Window(5, Rect(-20, h - 40, 80, h + 10), "edge");
    Sync({main, box, hidden, minimized, edge});
    Present();
    ExpectScreenShowsWindows("shown_" + std::to_string(GetParam()) + "_a.png");

    main.rect = Rect(40, 30, 330, 210);
    box.rect = Rect(260, 150, 400, 260);
    hidden.visible = true;
    minimized.minimized = false;
    Sync({main, box, hidden, minimized, edge});
    Present();
    ExpectScreenShowsWindows("shown_" + std::to_string(GetParam()) + "_b.png");

    Sync({main, edge});
    ExpectScreenShowsWindows("shown_" + std::to_string(GetParam()) + "_c.png");
}

INSTANTIATE_TEST_SUITE_P(Scales, SdlBackendShown, ::testing::Values(1, 2),
                         [](const auto& p) { return "scale_" + std::to_string(p.param); });

// Only the dirty part is new; the rest of each window keeps what it had.
TEST_F(SdlBackendTest, PresentCopiesTheDirtyPartOnly) {
    ASSERT_NO_FATAL_FAILURE(Open(1));
    ShowFrame();
    Sync({Window(1, Rect(0, 0, 400, 300), "main")});
    Present();
    Pump(100);
    TestFrame changed = *frame_;
    for (uint32_t& p : changed.pixels)
        p ^= 0x00FFFFFF;
    backend_->Present(changed.View(), Rect(100, 100, 200, 150));
    for (int y = 100; y < 150; ++y)
        for (int x = 100; x < 200; ++x)
            frame_->pixels[std::size_t(y) * frame_->width + x] = changed.At(x, y);
    ExpectScreenShowsWindows("dirty_part.png");
}

TEST_F(SdlBackendTest, RepaintsWhatAnotherWindowUncovered) {
    ASSERT_NO_FATAL_FAILURE(Open(1));
    ShowFrame();
    Sync({Window(1, Rect(100, 100, 500, 400), "main")});
    Present();
    Pump(100);

    ::Display* d = observer_->Get();
    ::Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 50, 50, 600, 500, 0, 0,
                                         WhitePixel(d, DefaultScreen(d)));
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    XChangeWindowAttributes(d, cover, CWOverrideRedirect, &attributes);
    XMapRaised(d, cover);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XDestroyWindow(d, cover);
    XSync(d, False);
    ExpectScreenShowsWindows("uncovered.png");
}

TEST_F(SdlBackendTest, StacksWindowsAsTold) {
    ASSERT_NO_FATAL_FAILURE(Open(1));
    ShowFrame();
    HostWindowState a = Window(1, Rect(10, 10, 200, 200), "a");
    HostWindowState b = Window(2, Rect(100, 100, 300, 300), "b", true);
    HostWindowState c = Window(3, Rect(150, 150, 350, 350), "c");
    // Names of the windows from the bottom up. The filter on one-letter names leaves out other
    // top-level windows on the server, such as unnamed ones a library creates for itself.
    auto order = [&] {
        std::string names;
        for (auto& [w, name] : observer_->Children())
            if (name.size() == 1)
                names += name;
        return names;
    };
    // The four steps create two windows, swap them, add one on top and reverse all three. The
    // order is asked for over another connection with no Pump between, so Sync must have brought
    // the change to the server by the time it returns.
    Sync({a, b});
    EXPECT_EQ(order(), "ab");
    Sync({b, a});
    EXPECT_EQ(order(), "ba");
    Sync({b, a, c});
    EXPECT_EQ(order(), "bac");
    Sync({c, b, a});
    EXPECT_EQ(order(), "cba");
}

TEST_F(SdlBackendTest, TitlesIconsAndPopupsReachTheHost) {
    ASSERT_NO_FATAL_FAILURE(Open(1));
    ShowFrame();
    auto icon = std::make_shared<host::HostIcon>();
    icon->width = 32;
    icon->height = 32;
    // Every third pixel is fully transparent and the others are opaque with differing colours. The
    // largest colour value is 1023 * 977 = 999471, which stays below the alpha byte, so the opaque
    // ones keep alpha 0xFF.
    for (int i = 0; i < 32 * 32; ++i)
        icon->pixels.push_back(i % 3 == 0 ? 0x00000000u : 0xFF000000u | uint32_t(i * 977));
    HostWindowState main = Window(1, Rect(10, 10, 200, 200), "A Zelkorint bemutató program");
    main.icon = icon;
    HostWindowState box = Window(2, Rect(50, 50, 150, 120), "Figyelmeztetés", true);
    Sync({main, box});

    ::Window xMain = observer_->Find("A Zelkorint bemutató program");
    ::Window xBox = observer_->Find("Figyelmeztetés");
    ASSERT_NE(xMain, 0u);
    ASSERT_NE(xBox, 0u);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(observer_->Get(), xMain, &attributes));
    EXPECT_FALSE(attributes.override_redirect);
    ASSERT_TRUE(XGetWindowAttributes(observer_->Get(), xBox, &attributes));
    EXPECT_TRUE(attributes.override_redirect) << "a popup is left alone by window managers";

    std::vector<long> got = observer_->LongProperty(xMain, "_NET_WM_ICON");
    // _NET_WM_ICON is the width, the height and then one ARGB value per pixel, so 1026 items for
    // 32 by 32. The size has to be asserted before the loop indexes the vector.
    ASSERT_EQ(got.size(), 2u + 32 * 32);
    EXPECT_EQ(got[0], 32);
    EXPECT_EQ(got[1], 32);
    int wrong = 0;
    for (int i = 0; i < 32 * 32; ++i) {
        uint32_t want = icon->pixels[std::size_t(i)];
        // An item arrives in a long, which may be wider than 32 bits; the cast keeps the part that
        // holds the ARGB value.
        uint32_t have = uint32_t(got[std::size_t(2 + i)]);
        // A transparent pixel's colour means nothing.
        if ((want >> 24) == 0 ? (have >> 24) != 0 : have != want)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);

    // The name is read back from the X window found earlier, so this also requires that a new
    // title is set on the existing host window and not by making another.
    main.titleUtf8 = "Kilépés";
    Sync({main, box});
    EXPECT_EQ(observer_->Name(xMain), "Kilépés");
}

// Only USER moves windows: a host window that someone else (a window
// manager placing it) moved goes back where USER has it.
TEST_F(SdlBackendTest, WindowMovedByTheHostGoesBack) {
    ASSERT_NO_FATAL_FAILURE(Open(2));
    ShowFrame();
    Sync({Window(1, Rect(30, 40, 230, 190), "main")});
    Present();
    Pump(100);
    ::Display* d = observer_->Get();
    ::Window xMain = observer_->Find("main");
    ASSERT_NE(xMain, 0u);
    XMoveWindow(d, xMain, 300, 250);
    XSync(d, False);
    XWindowAttributes a;
    PumpUntil([&] { return XGetWindowAttributes(d, xMain, &a) && a.x == 60 && a.y == 80; });
    ASSERT_TRUE(XGetWindowAttributes(d, xMain, &a));
    EXPECT_EQ(a.x, 60);
    EXPECT_EQ(a.y, 80);
    ExpectScreenShowsWindows("moved_back.png");
}

// On a bare server a window of ours takes a focus that was nobody's, so
// that the keys reach the program wherever the pointer is; it never takes
// one that another client's window holds, and a popup never takes it.
TEST_F(SdlBackendTest, ShowingWindowsTakesOnlyAFocusThatWasNobodys) {
    ASSERT_NO_FATAL_FAILURE(Open(1));
    ShowFrame();
    ::Display* d = observer_->Get();
    XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
    XSync(d, False);

    HostWindowState main = Window(1, Rect(10, 10, 300, 300), "main");
    main.active = true;
    Sync({main});
    ::Window xMain = 0;
    ::Window now = 0;
    int revert = 0;
    PumpUntil([&] {
        xMain = observer_->Find("main");
        XGetInputFocus(d, &now, &revert);
        return xMain != 0 && now == xMain;
    });
    EXPECT_EQ(now, xMain) << "the main window did not take a focus that was nobody's";

    Sync({main, Window(2, Rect(50, 50, 150, 150), "menu", true)});
    Pump(100);
    XGetInputFocus(d, &now, &revert);
    EXPECT_EQ(now, xMain) << "a popup took the focus";
    Sync({main});
    Pump(100);
    XGetInputFocus(d, &now, &revert);
    EXPECT_EQ(now, xMain);

    ::Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 600, 400, 100, 100, 0, 0, 0);
    XMapRaised(d, other);
    XSync(d, False);
    XSetInputFocus(d, other, RevertToParent, CurrentTime);
    XSync(d, False);
    Pump(50);
    Sync({main, Window(3, Rect(320, 10, 500, 200), "second")});
    Pump(100);
    XGetInputFocus(d, &now, &revert);
    EXPECT_EQ(now, other) << "a window shown took the focus from another program";
    XDestroyWindow(d, other);
    XSync(d, False);
}

TEST_F(SdlBackendTest, WaitCursorIsTheHostsOwn) {
    // The X server's own cursors, not a theme's: a themed wait cursor is
    // animated, and its pictures would change under the test.
    ::setenv("XCURSOR_THEME", "w16-no-such-theme", 1);
    ::setenv("XCURSOR_PATH", "/nonexistent", 1);
    ASSERT_NO_FATAL_FAILURE(Open(1));
    ShowFrame();
    Sync({Window(1, Rect(0, 0, 400, 300), "main")});
    Present();
    // The server shows the cursor of the window under the pointer, so the pointer has to be over
    // the main window for SetCursor to become visible.
    MovePointer(200, 150);
    ::Display* d = observer_->Get();
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XFixesQueryExtension(d, &eventBase, &errorBase));

    // The cursor the server shows, as its picture and hot spot.
    auto shown = [&] {
        // Picture and hot spot go into one vector so that a single comparison covers both. It
        // stays empty when the server gives no cursor image.
        std::vector<unsigned long> seen;
        if (XFixesCursorImage* c = XFixesGetCursorImage(d)) {
            seen.assign(c->pixels, c->pixels + std::size_t(c->width) * c->height);
            seen.push_back(c->xhot);
            seen.push_back(c->yhot);
            XFree(c);
        }
        return seen;
    };
    // The host's watch, shown by a window of the observer's.
    ::Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 600, 400, 100, 100, 0, 0, 0);
    // The probe lies apart from the main window, and the pointer goes into it, so the picture
    // taken next is the server's own watch. It serves as the reference and is gone again before
    // the backend's cursors are read.
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    attributes.cursor = XCreateFontCursor(d, XC_watch);
    XChangeWindowAttributes(d, probe, CWOverrideRedirect | CWCursor, &attributes);
    XMapRaised(d, probe);
    XSync(d, False);
    MovePointer(650, 450);
    std::vector<unsigned long> watch = shown();
    XDestroyWindow(d, probe);
    XSync(d, False);

    MovePointer(200, 150);
    std::vector<unsigned long> arrow = shown();
    backend_->SetCursor(host::Cursor::Wait);
    Pump(50);
    std::vector<unsigned long> wait = shown();
    backend_->SetCursor(host::Cursor::Arrow);
    Pump(50);
    std::vector<unsigned long> back = shown();

    // Without this, two failed reads would compare equal and the wait cursor check would pass on
    // nothing.
    ASSERT_FALSE(watch.empty());
    EXPECT_EQ(wait, watch) << "the wait cursor is not the host's watch";
    EXPECT_NE(arrow, watch);
    EXPECT_EQ(back, arrow);
}

// ------------------------------------------------------------------ input

TEST_F(SdlBackendTest, HostCloseRequestNamesTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Open(1));
    ShowFrame();
    Sync({Window(7, Rect(10, 10, 300, 300), "main")});
    Pump(50);
    ::Display* d = observer_->Get();
    ::Window xMain = observer_->Find("main");
    ASSERT_NE(xMain, 0u);
    // The message by which a window manager asks a window to close; it is a request, and the
    // window stays until its program decides.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xMain;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With no event mask the server delivers the event to the client that created the window, here
    // the backend's connection.
    XSendEvent(d, xMain, False, NoEventMask, &e);
    XSync(d, False);
    auto got = Pump(1000, [](const HostInput& in) { return in.kind == Kind::CloseRequest; });
    ASSERT_FALSE(got.empty());
    // If no close request comes, Pump returns at its deadline with whatever else arrived, so the
    // kind of the last input still has to be checked.
    EXPECT_EQ(got.back().kind, Kind::CloseRequest);
    EXPECT_EQ(got.back().window, 7);
}

// The X server ends while the program waits for input: the program ends
// too, saying why, rather than waking up for ever on the dead connection
// (or hanging in SDL as it ends).
TEST_F(SdlBackendTest, ALostDisplayEndsTheProgram) {
    // In this style the child process runs the test again from its start instead of continuing a
    // fork, so it has a server, backend and window of its own. Stopping that server leaves the
    // parent's alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_NO_FATAL_FAILURE(Open(1));
    ShowFrame();
    Sync({Window(7, Rect(10, 10, 300, 300), "main")});
    Pump(50);
    // The first wait has no limit, so the loss of the display has to wake it. The loop after it
    // never leaves by itself: the child passes only if the backend exits with code 1 and says on
    // standard error that the display is gone.
    EXPECT_EXIT(
        {
            server_->Stop();
            backend_->WaitInput(-1);
            for (;;)
                backend_->WaitInput(100);
        },
        ::testing::ExitedWithCode(1), "the X display .* is gone");
}

// A window manager iconifies a window by marking it hidden; taking the
// mark away restores it. Both come to USER once, named by the window.
TEST_F(SdlBackendTest, HostMinimizingAndRestoringNameTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Open(1));
    ShowFrame();
    HostWindowState main = Window(9, Rect(10, 10, 300, 300), "main");
    Sync({main});
    Pump(50);
    ::Display* d = observer_->Get();
    ::Window xMain = observer_->Find("main");
    ASSERT_NE(xMain, 0u);
    Atom state = XInternAtom(d, "_NET_WM_STATE", False);
    Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", False);
    auto count = [](const std::vector<HostInput>& got, Kind kind) {
        return std::count_if(got.begin(), got.end(), [&](const HostInput& in) {
            return in.kind == kind && in.window == 9;
        });
    };

    XChangeProperty(d, xMain, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&hidden), 1);
    XSync(d, False);
    auto got = Pump(kSettle, [](const HostInput& in) { return in.kind == Kind::Minimized; });
    EXPECT_EQ(count(got, Kind::Minimized), 1);
    EXPECT_EQ(count(got, Kind::Restored), 0);

    // USER follows: the window is minimized now; the backend must not
    // report it again, nor undo the host's minimizing.
    main.minimized = true;
    Sync({main});
    got = Pump(200);
    EXPECT_EQ(count(got, Kind::Minimized), 0);

    XDeleteProperty(d, xMain, state);
    XSync(d, False);
    got = Pump(kSettle, [](const HostInput& in) { return in.kind == Kind::Restored; });
    EXPECT_EQ(count(got, Kind::Restored), 1);
    EXPECT_EQ(count(got, Kind::Minimized), 0);
}

// The expected position is the host position divided by the scale, rounded down: (103, 81) at
// scale 2 becomes (51, 40).
struct PointerCase {
    const char* name;
    int scale;
    int hostX, hostY;   // where the pointer goes on the host
    const char* clicks; // xdotool buttons
    int emulatedX, emulatedY;
};

class SdlBackendPointer : public SdlBackendTest,
                          public ::testing::WithParamInterface<PointerCase> {};

// Positions are emulated screen coordinates whatever window is under the
// pointer; the right button is button 2.
TEST_P(SdlBackendPointer, PositionsAreEmulatedScreenCoordinates) {
    const PointerCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(c.scale));
    ShowFrame();
    Sync({Window(1, Rect(20, 20, 300, 250), "main"),
          Window(2, Rect(200, 100, 400, 300), "box", true)});
    Present();
    Pump(50);
    ASSERT_TRUE(server_->Xdotool("mousemove " + std::to_string(c.hostX) + " " +
                                 std::to_string(c.hostY) + " click " + c.clicks));
    // Ends at the release, which is the last thing the click causes, so the checks see the motion,
    // the press and the release without waiting out the full second.
    auto got = Pump(1000, [](const HostInput& in) { return in.kind == Kind::ButtonUp; });
    ASSERT_FALSE(got.empty());
    bool moved = false;
    for (const HostInput& in : got)
        if (in.kind == Kind::MouseMove)
            moved = moved || (in.x == c.emulatedX && in.y == c.emulatedY);
    // Lists what arrived as kind@x,y, so that a failure shows where the pointer was reported
    // instead.
    std::string seen;
    for (const HostInput& in : got)
        seen += " " + std::to_string(int(in.kind)) + "@" + std::to_string(in.x) + "," +
                std::to_string(in.y);
    EXPECT_TRUE(moved) << "no motion to (" << c.emulatedX << ", " << c.emulatedY << "):" << seen;
    // X numbers the right button 3, while USER's inputs call it 2; the left one is 1 in both.
    int button = std::string(c.clicks) == "3" ? 2 : 1;
    int downs = 0, ups = 0;
    for (const HostInput& in : got) {
        if (in.kind != Kind::ButtonDown && in.kind != Kind::ButtonUp)
            continue;
        EXPECT_EQ(in.x, c.emulatedX);
        EXPECT_EQ(in.y, c.emulatedY);
        EXPECT_EQ(in.button, button);
        (in.kind == Kind::ButtonDown ? downs : ups)++;
    }
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
}

// The popup cases click inside both windows. Screen coordinates give (250, 200), while coordinates
// relative to the box would give (50, 100), so a mix-up of the two cannot pass.
INSTANTIATE_TEST_SUITE_P(Cases, SdlBackendPointer,
                         ::testing::Values(PointerCase{"main_window", 1, 51, 40, "1", 51, 40},
                                           PointerCase{"popup_over_it", 1, 250, 200, "1", 250, 200},
                                           PointerCase{"right_button", 1, 120, 60, "3", 120, 60},
                                           PointerCase{"scaled_odd_pixel", 2, 103, 81, "1", 51, 40},
                                           PointerCase{"scaled_popup", 2, 501, 401, "1", 250, 200}),
                         [](const auto& p) { return std::string(p.param.name); });

class SdlBackendDrag : public SdlBackendTest, public ::testing::WithParamInterface<int> {};

// The whole drag is in the server before the backend reads any of it, and
// USER moves the window after each motion, as a caption drag does: the
// release must still be reported where it happened, not shifted by the move.
TEST_P(SdlBackendDrag, WindowMovedUnderTheMouseKeepsPositionsExact) {
    const int scale = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(scale));
    ShowFrame();
    HostWindowState main = Window(1, Rect(100, 100, 400, 300), "main");
    Sync({main});
    Present();
    Pump(50);
    auto host = [&](int v) { return std::to_string(v * scale); };
    ASSERT_TRUE(server_->Xdotool("mousemove " + host(150) + " " + host(110) +
                                 " mousedown 1 mousemove " + host(170) + " " + host(110) +
                                 " mousemove " + host(190) + " " + host(110) + " mouseup 1"));

    bool down = false;
    int grabX = 0, grabY = 0;
    const RECT start = main.rect;
    HostInput release;
    bool released = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!released && std::chrono::steady_clock::now() < deadline) {
        if (!backend_->WaitInput(50))
            continue;
        HostInput in;
        while (!released && backend_->PollInput(in)) {
            if (in.kind == Kind::ButtonDown) {
                down = true;
                grabX = in.x;
                grabY = in.y;
            } else if (in.kind == Kind::MouseMove && down) {
                int dx = in.x - grabX, dy = in.y - grabY;
                main.rect =
                    Rect(start.left + dx, start.top + dy, start.right + dx, start.bottom + dy);
                Sync({main});
                Present();
            } else if (in.kind == Kind::ButtonUp) {
                release = in;
                released = true;
            }
        }
    }
    ASSERT_TRUE(released);
    EXPECT_EQ(grabX, 150);
    EXPECT_EQ(grabY, 110);
    EXPECT_EQ(release.x, 190);
    EXPECT_EQ(release.y, 110);
    EXPECT_EQ(main.rect.left, 140);
    ExpectScreenShowsWindows("dragged_" + std::to_string(scale) + ".png");
}

INSTANTIATE_TEST_SUITE_P(Scales, SdlBackendDrag, ::testing::Values(1, 2),
                         [](const auto& p) { return "scale_" + std::to_string(p.param); });

// A click outside every host window reaches USER only while it captures
// the mouse.
TEST_F(SdlBackendTest, CaptureBringsClicksFromOutsideEveryWindow) {
    ASSERT_NO_FATAL_FAILURE(Open(1));
    ShowFrame();
    HostWindowState main = Window(1, Rect(100, 100, 400, 300), "main");
    main.active = true;
    Sync({main});
    Present();
    MovePointer(200, 200);
    // Motion is left out on purpose: the clicks outside are preceded by a pointer move, and only
    // buttons are what capture is tested on.
    auto isButton = [](const HostInput& in) {
        return in.kind == Kind::ButtonDown || in.kind == Kind::ButtonUp;
    };
    auto buttons = [&](const std::vector<HostInput>& got) {
        return std::count_if(got.begin(), got.end(), isButton);
    };

    ASSERT_TRUE(server_->Xdotool("mousemove 700 600 click 1"));
    // Expecting nothing means waiting the full time; these 300 ms also clear the queue before
    // capture begins.
    EXPECT_EQ(buttons(Pump(300)), 0);

    backend_->CaptureMouse(true);
    ASSERT_TRUE(server_->Xdotool("mousemove 710 610 click 1"));
    auto got = Pump(1000, [](const HostInput& in) { return in.kind == Kind::ButtonUp; });
    // Asserted before the loop, which would otherwise check nothing if no button arrived. One
    // press and one release are expected, in screen coordinates although the pointer is over no
    // window of the program.
    ASSERT_EQ(buttons(got), 2);
    for (const HostInput& in : got) {
        if (isButton(in)) {
            EXPECT_EQ(in.x, 710);
            EXPECT_EQ(in.y, 610);
        }
    }

    backend_->CaptureMouse(false);
    ASSERT_TRUE(server_->Xdotool("mousemove 720 620 click 1"));
    EXPECT_EQ(buttons(Pump(300)), 0);
}

// The modifier fields are the state reported with the press itself, so Alt pressed alone is
// expected with alt already true.
struct KeyCase {
    const char* name;
    const char* xdotool; // xdotool arguments
    WORD key;            // the key press USER must see (0: a character alone)
    BYTE character;
    bool shift, control, alt;
    const char* keysym = nullptr; // bound to a spare key first, as a layout would bind it
};

// Binds a keysym (and its upper case) to a key that has none, unless some
// key has it already. Binding it beforehand keeps xdotool from binding it
// only for the instant of the press, which a client may miss.
void BindKeysym(::Display* d, const char* name) {
    KeySym sym = XStringToKeysym(name);
    ASSERT_NE(sym, KeySym(NoSymbol)) << name;
    // Binding the keysym a second time would put it on two keys, so an existing key is left as it
    // is.
    if (XKeysymToKeycode(d, sym) != 0)
        return;
    int low = 0, high = 0;
    XDisplayKeycodes(d, &low, &high);
    // Searches from the highest key code down for a key with no symbol in any position, so that no
    // key in use loses its meaning.
    for (int code = high; code >= low; --code) {
        int per = 0;
        KeySym* syms = XGetKeyboardMapping(d, KeyCode(code), 1, &per);
        bool empty = true;
        for (int i = 0; i < per; ++i)
            empty = empty && syms[i] == NoSymbol;
        XFree(syms);
        if (!empty)
            continue;
        KeySym lower = 0, upper = 0;
        XConvertCase(sym, &lower, &upper);
        // The first position is typed without Shift and the second with it. That is what lets
        // \"shift+udoubleacute\" produce the capital letter, 0xDB.
        KeySym both[2] = {lower, upper};
        XChangeKeyboardMapping(d, code, 2, both, 1);
        // The new mapping has to be in the server before xdotool starts and looks the keysym up.
        XSync(d, False);
        return;
    }
    FAIL() << "no spare key for " << name;
}

// Alt held while a popup comes and goes: SDL re-reads the keyboard as the
// focus moves to the popup and back, and makes up releases and presses of
// Alt. Only the person's own press and release come as key events; what
// SDL made up in between comes as state only.
TEST_F(SdlBackendTest, KeysReReadAsTheFocusMovesComeAsStateOnly) {
    ASSERT_NO_FATAL_FAILURE(Open(1));
    ShowFrame();
    HostWindowState main = Window(1, Rect(10, 10, 300, 300), "main");
    main.active = true;
    Sync({main});
    Present();
    Pump(100);
    ASSERT_TRUE(server_->Xdotool("keydown alt"));
    auto got = Pump(200);
    Sync({main, Window(2, Rect(50, 50, 150, 150), "box", true)});
    Present();
    auto more = Pump(200);
    got.insert(got.end(), more.begin(), more.end());
    Sync({main});
    more = Pump(200);
    got.insert(got.end(), more.begin(), more.end());
    ASSERT_TRUE(server_->Xdotool("keyup alt"));
    more = Pump(300);
    got.insert(got.end(), more.begin(), more.end());

    // These point into got, so nothing may be added to got from here on.
    std::vector<const HostInput*> alt;
    for (const HostInput& in : got)
        if ((in.kind == Kind::KeyDown || in.kind == Kind::KeyUp) && in.key == VK_MENU)
            alt.push_back(&in);
    // Guards front() and back(), and makes sure that the press and the release are two different
    // inputs.
    ASSERT_GE(alt.size(), 2u);
    EXPECT_EQ(alt.front()->kind, Kind::KeyDown);
    EXPECT_FALSE(alt.front()->stateOnly) << "the person's press";
    EXPECT_EQ(alt.back()->kind, Kind::KeyUp);
    EXPECT_FALSE(alt.back()->stateOnly) << "the person's release";
    // Skips the first and the last, which are the person's. With exactly two inputs the loop does
    // not run, so it is also acceptable that nothing was made up in between.
    for (std::size_t i = 1; i + 1 < alt.size(); ++i)
        EXPECT_TRUE(alt[i]->stateOnly) << "input " << i << " was made up by SDL";
}

class SdlBackendKeys : public SdlBackendTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SdlBackendKeys, KeyArrivesWithItsCodeAndCharacter) {
    const KeyCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Open(1));
    ShowFrame();
    Sync({Window(1, Rect(0, 0, 400, 300), "main")});
    Present();
    if (c.keysym)
        BindKeysym(observer_->Get(), c.keysym);
    // No window manager: the keyboard follows the pointer.
    MovePointer(200, 150);
    ASSERT_TRUE(server_->Xdotool(c.xdotool));
    // Until the key goes up again (a character without a key: its release).
    auto got = Pump(kSettle, [&](const HostInput& in) {
        return in.kind == Kind::KeyUp && (in.key == c.key || c.key == 0);
    });

    const HostInput* press = nullptr;
    bool releasedAfter = false;
    for (const HostInput& in : got) {
        if (in.kind == Kind::KeyDown && press == nullptr && in.key == c.key &&
            (c.key != 0 || in.character != 0))
            press = &in;
        else if (press && in.kind == Kind::KeyUp && in.key == c.key)
            releasedAfter = true;
    }
    ASSERT_NE(press, nullptr) << "no key press " << c.key << " among " << got.size() << " inputs";
    EXPECT_EQ(int(press->character), int(c.character));
    EXPECT_EQ(press->shift, c.shift);
    EXPECT_EQ(press->control, c.control);
    EXPECT_EQ(press->alt, c.alt);
    if (c.key != 0) {
        EXPECT_TRUE(releasedAfter);
    }
}

// The key code names the key and the character carries the effect of Shift: 'A' with 'a' or with
// 'A'. Both Enter keys must look the same to USER, and keys that type nothing have character 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, SdlBackendKeys,
    ::testing::Values(KeyCase{"letter", "key a", 'A', 'a', false, false, false},
                      KeyCase{"shifted_letter", "key shift+a", 'A', 'A', true, false, false},
                      KeyCase{"alt_mnemonic", "key alt+m", 'M', 'm', false, false, true},
                      KeyCase{"alt_alone", "key alt", VK_MENU, 0, false, false, true},
                      KeyCase{"ctrl_letter", "key ctrl+k", 'K', 'k', false, true, false},
                      KeyCase{"digit", "key 7", '7', '7', false, false, false},
                      KeyCase{"enter", "key Return", VK_RETURN, '\r', false, false, false},
                      KeyCase{"keypad_enter", "key KP_Enter", VK_RETURN, '\r', false, false, false},
                      KeyCase{"escape", "key Escape", VK_ESCAPE, 0x1B, false, false, false},
                      KeyCase{"backspace", "key BackSpace", VK_BACK, 0x08, false, false, false},
                      KeyCase{"tab", "key Tab", VK_TAB, '\t', false, false, false},
                      KeyCase{"space", "key space", VK_SPACE, ' ', false, false, false},
                      KeyCase{"alt_space", "key alt+space", VK_SPACE, ' ', false, false, true},
                      KeyCase{"f10", "key F10", VK_F10, 0, false, false, false},
                      KeyCase{"alt_f4", "key alt+F4", VK_F4, 0, false, false, true},
                      KeyCase{"up", "key Up", VK_UP, 0, false, false, false},
                      KeyCase{"down", "key Down", VK_DOWN, 0, false, false, false},
                      KeyCase{"left", "key Left", VK_LEFT, 0, false, false, false},
                      KeyCase{"right", "key Right", VK_RIGHT, 0, false, false, false},
                      KeyCase{"page_up", "key Prior", VK_PRIOR, 0, false, false, false},
                      KeyCase{"page_down", "key Next", VK_NEXT, 0, false, false, false},
                      KeyCase{"home", "key Home", VK_HOME, 0, false, false, false},
                      KeyCase{"end", "key End", VK_END, 0, false, false, false},
                      // Characters of the code page that the host's layout types without
                      // a virtual-key code of their own.
                      KeyCase{"o_double_acute", "key odoubleacute", 0, 0xF5, false, false, false,
                              "odoubleacute"},
                      KeyCase{"capital_u_double_acute", "key shift+udoubleacute", 0, 0xDB, true,
                              false, false, "udoubleacute"},
                      KeyCase{"e_acute", "key eacute", 0, 0xE9, false, false, false, "eacute"}),
    [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace w16::test
