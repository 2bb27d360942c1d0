// What the panes show on screen: the frame's picture behind their text, at
// the pane's offset, whatever page they hold and however far they are
// scrolled. Checked on pixels grabbed back from the X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/notifier.h"
#include "gui_test.h"

// Last: Xlib defines macros (None, Status, Bool) that clash with C++ headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

class PaneBackgroundTest : public FrameTest {
protected:
    // The client area of `window` as the X server shows it now. Read with
    // Xlib on a connection of its own, so that nothing the toolkit caches or
    // has not yet sent can stand in for what is on the screen. The one
    // connection is kept: tests poll the screen often.
    static wxImage grabScreen(const wxWindow* window) {
        static Display* const display = XOpenDisplay(nullptr);
        if (display == nullptr) return wxImage();
        const wxPoint origin = window->ClientToScreen(wxPoint(0, 0));
        const wxSize size = window->GetClientSize();
        const int screenWidth = DisplayWidth(display, DefaultScreen(display));
        const int screenHeight = DisplayHeight(display, DefaultScreen(display));
        const int width = std::min(size.GetWidth(), screenWidth - origin.x);
        const int height = std::min(size.GetHeight(), screenHeight - origin.y);
        wxImage image;
        XImage* shot = XGetImage(display, DefaultRootWindow(display), origin.x, origin.y,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height),
                                 AllPlanes, ZPixmap);
        if (shot != nullptr) {
            image.Create(width, height);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const unsigned long pixel = XGetPixel(shot, x, y);
                    image.SetRGB(x, y, channel(pixel, shot->red_mask),
                                 channel(pixel, shot->green_mask), channel(pixel, shot->blue_mask));
                }
            }
            XDestroyImage(shot);
        }
        return image;
    }

    static unsigned char channel(unsigned long pixel, unsigned long mask) {
        if (mask == 0) return 0;
        while ((mask & 1) == 0) {
            mask >>= 1;
            pixel >>= 1;
        }
        return static_cast<unsigned char>((pixel & mask) * 255 / mask);
    }

    static bool samePixel(const wxImage& a, wxPoint pa, const wxImage& b, wxPoint pb) {
        return std::abs(a.GetRed(pa.x, pa.y) - b.GetRed(pb.x, pb.y)) <= 2 &&
               std::abs(a.GetGreen(pa.x, pa.y) - b.GetGreen(pb.x, pb.y)) <= 2 &&
               std::abs(a.GetBlue(pa.x, pa.y) - b.GetBlue(pb.x, pb.y)) <= 2;
    }

    // Points of `pane` (pane coordinates) where the screen does not show the
    // frame's picture as the frame draws it, tiled from the frame's origin.
    std::vector<wxPoint> pointsOffPicture(const wxWindow* pane,
                                          const std::vector<wxPoint>& points) {
        const wxImage shot = grabScreen(pane);
        const wxImage& picture = frame->background();
        // The frame's own client area lies at offset 0, 0 of its picture.
        const wxPoint offset = pane == frame ? wxPoint(0, 0) : pane->GetPosition();
        std::vector<wxPoint> off;
        for (const wxPoint& p : points) {
            const wxPoint under((offset.x + p.x) % picture.GetWidth(),
                                (offset.y + p.y) % picture.GetHeight());
            if (!samePixel(shot, p, picture, under)) off.push_back(p);
        }
        return off;
    }

    // Waits for the screen to settle on the picture at `points`; gives the
    // points that never got there.
    std::vector<wxPoint> awaitPicture(const wxWindow* pane, const std::vector<wxPoint>& points) {
        pumpUntil([&] { return pointsOffPicture(pane, points).empty(); }, 5);
        return pointsOffPicture(pane, points);
    }

    static std::vector<wxPoint> grid(int x0, int x1, int y0, int y1, int step) {
        std::vector<wxPoint> points;
        for (int x = x0; x <= x1; x += step)
            for (int y = y0; y <= y1; y += step) points.emplace_back(x, y);
        return points;
    }

    static int brightPixels(const wxImage& image, const wxRect& area) {
        int n = 0;
        for (int x = area.GetLeft(); x <= area.GetRight(); ++x)
            for (int y = area.GetTop(); y <= area.GetBottom(); ++y)
                if (image.GetRed(x, y) > 220 && image.GetGreen(x, y) > 220 &&
                    image.GetBlue(x, y) > 220)
                    ++n;
        return n;
    }

    myTransparentHtmlWindow* mainPane() const {
        return const_cast<myTransparentHtmlWindow*>(frame->mainHtmlPane());
    }
};

std::string longNews() {
    std::string news;
    for (int i = 1; i <= 60; ++i) news += "<p>line " + std::to_string(i) + "</p>";
    return news;
}

TEST_F(PaneBackgroundTest, FrameAndPanesShowOnePictureWithWhiteTextOnTop) {
    openFrame();
    // Corners of the frame away from every control.
    EXPECT_EQ(awaitPicture(frame, {{5, 5}, {300, 30}, {10, 480}, {470, 490}}),
              std::vector<wxPoint>{});

    // The welcome heading sits at the top of the main pane; below it, and in
    // the empty panes, the picture shows through.
    EXPECT_EQ(awaitPicture(frame->mainHtmlPane(), grid(10, 410, 120, 270, 50)),
              std::vector<wxPoint>{});
    EXPECT_EQ(awaitPicture(frame->detailHtmlPane(), grid(10, 400, 5, 45, 20)),
              std::vector<wxPoint>{});
    EXPECT_EQ(awaitPicture(frame->versionHtmlPane(), grid(5, 145, 5, 45, 20)),
              std::vector<wxPoint>{});
    EXPECT_TRUE(pumpUntil(
        [&] { return brightPixels(grabScreen(frame->mainHtmlPane()), wxRect(0, 0, 420, 60)) > 50; },
        5));

    // A new page replaces the toolkit's own background too.
    const wxRect top(0, 0, 420, 60);
    const wxImage welcome = grabScreen(frame->mainHtmlPane()).GetSubImage(top);
    onTaskThread([] { Notifier::instance()->post(MSG_NEWS, "<p>The harbour is open.</p>"); });
    onTaskThread([] { Notifier::instance()->post(MSG_VERSION_TEXT, "Brindleshore v. 1.0"); });
    EXPECT_TRUE(pumpUntil(
        [&] {
            const wxImage now = grabScreen(frame->mainHtmlPane()).GetSubImage(top);
            return memcmp(now.GetData(), welcome.GetData(), 420 * 60 * 3) != 0;
        },
        5));
    EXPECT_TRUE(pumpUntil(
        [&] {
            return brightPixels(grabScreen(frame->versionHtmlPane()), {0, 0, 150, 25}) > 20;
        },
        5));
    EXPECT_EQ(awaitPicture(frame->mainHtmlPane(), grid(10, 410, 60, 270, 50)),
              std::vector<wxPoint>{});
    EXPECT_EQ(awaitPicture(frame->versionHtmlPane(), grid(5, 145, 30, 45, 15)),
              std::vector<wxPoint>{});
}

TEST_F(PaneBackgroundTest, ScrolledPaneKeepsThePictureInPlaceUnderMovingText) {
    openFrame();
    onTaskThread([] { Notifier::instance()->post(MSG_NEWS, longNews()); });
    drainEvents();
    myTransparentHtmlWindow* pane = mainPane();
    ASSERT_GT(pane->GetVirtualSize().GetHeight(), pane->GetClientSize().GetHeight());

    // Text stands at the left only; the rest of each line is picture.
    const std::vector<wxPoint> besideText = grid(200, 360, 10, 270, 40);
    EXPECT_EQ(awaitPicture(pane, besideText), std::vector<wxPoint>{});
    const wxRect textColumn(0, 0, 120, 270);
    EXPECT_TRUE(pumpUntil([&] { return brightPixels(grabScreen(pane), textColumn) > 50; }, 5));
    const wxImage before = grabScreen(pane);

    // As the scroll bar would: a drag, its release, then single steps.
    const std::pair<wxEventType, int> steps[] = {{wxEVT_SCROLLWIN_THUMBTRACK, 7},
                                                 {wxEVT_SCROLLWIN_THUMBRELEASE, 7},
                                                 {wxEVT_SCROLLWIN_LINEDOWN, 0},
                                                 {wxEVT_SCROLLWIN_LINEDOWN, 0}};
    for (const auto& step : steps) {
        wxScrollWinEvent event(step.first, step.second, wxVERTICAL);
        event.SetEventObject(pane);
        pane->ProcessWindowEvent(event);
    }
    drainEvents();
    int viewX = 0;
    int viewY = 0;
    pane->GetViewStart(&viewX, &viewY);
    EXPECT_EQ(viewY, 9);

    // The text moves up; the picture beside it stays where it was.
    auto textMoved = [&] {
        const wxImage now = grabScreen(pane);
        return memcmp(before.GetSubImage(textColumn).GetData(),
                      now.GetSubImage(textColumn).GetData(),
                      static_cast<size_t>(textColumn.GetWidth()) * textColumn.GetHeight() * 3) != 0;
    };
    // A slow machine may show a frame in between, picture drawn and text
    // not yet: wait for the text in its new place.
    EXPECT_TRUE(pumpUntil(
        [&] { return textMoved() && brightPixels(grabScreen(pane), textColumn) > 50; }, 5));
    EXPECT_EQ(awaitPicture(pane, besideText), std::vector<wxPoint>{});
}

TEST_F(PaneBackgroundTest, SmallPictureIsTiledFromTheFrameOrigin) {
    wxImage small(100, 70);
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 70; ++y)
            small.SetRGB(x, y, static_cast<unsigned char>(x * 2), static_cast<unsigned char>(y * 3),
                         90);
    small.SetOption(wxIMAGE_OPTION_QUALITY, 100);
    ASSERT_TRUE(small.SaveFile("launcherData/background.jpg", wxBITMAP_TYPE_JPEG));
    openFrame();
    ASSERT_EQ(frame->background().GetSize(), wxSize(100, 70));

    EXPECT_EQ(awaitPicture(frame->mainHtmlPane(), grid(5, 405, 100, 270, 25)),
              std::vector<wxPoint>{});
    EXPECT_EQ(awaitPicture(frame->detailHtmlPane(), grid(5, 405, 5, 45, 20)),
              std::vector<wxPoint>{});
}

TEST_F(PaneBackgroundTest, WithoutPictureThePaneClearsWithItsOwnColour) {
    std::filesystem::remove("launcherData/background.jpg");
    openFrame();
    const myTransparentHtmlWindow* pane = frame->mainHtmlPane();
    const wxColour colour = pane->GetBackgroundColour();
    const wxImage expected = [&] {
        wxImage one(1, 1);
        one.SetRGB(0, 0, colour.Red(), colour.Green(), colour.Blue());
        return one;
    }();
    const wxPoint spot(200, 200);
    EXPECT_TRUE(
        pumpUntil([&] { return samePixel(grabScreen(pane), spot, expected, wxPoint(0, 0)); }, 5));
    EXPECT_EQ(log().count("Can't load interface images"), 1);
}

}  // namespace
