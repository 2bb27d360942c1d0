#include "ui/transparent_html_window.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/html/htmlcell.h>

#include <algorithm>

wxIMPLEMENT_DYNAMIC_CLASS(myTransparentHtmlWindow, wxHtmlWindow);

wxBEGIN_EVENT_TABLE(myTransparentHtmlWindow, wxHtmlWindow)
    EVT_ERASE_BACKGROUND(myTransparentHtmlWindow::onEraseBackground)
    EVT_PAINT(myTransparentHtmlWindow::onPaint)
    EVT_SCROLLWIN_TOP(myTransparentHtmlWindow::onScroll)
    EVT_SCROLLWIN_BOTTOM(myTransparentHtmlWindow::onScroll)
    EVT_SCROLLWIN_LINEUP(myTransparentHtmlWindow::onScroll)
    EVT_SCROLLWIN_LINEDOWN(myTransparentHtmlWindow::onScroll)
    EVT_SCROLLWIN_PAGEUP(myTransparentHtmlWindow::onScroll)
    EVT_SCROLLWIN_PAGEDOWN(myTransparentHtmlWindow::onScroll)
    EVT_SCROLLWIN_THUMBTRACK(myTransparentHtmlWindow::onScroll)
    EVT_SCROLLWIN_THUMBRELEASE(myTransparentHtmlWindow::onScroll)
wxEND_EVENT_TABLE()

myTransparentHtmlWindow::myTransparentHtmlWindow()
    : backgroundImage(nullptr), eraseInPaint(false), backBuffer(nullptr) {}

myTransparentHtmlWindow::myTransparentHtmlWindow(wxWindow* parent, wxWindowID id,
                                                 const wxPoint& position, const wxSize& size,
                                                 long style, const wxImage* backgroundImage)
    : wxHtmlWindow(parent, id, position, size, style, "htmlWindow"),
      backgroundImage(backgroundImage),
      eraseInPaint(false),
      backBuffer(nullptr) {}

myTransparentHtmlWindow::~myTransparentHtmlWindow() { delete backBuffer; }

bool myTransparentHtmlWindow::SetPage(const wxString& source) {
    pageSource_ = source;
    return wxHtmlWindow::SetPage(source);
}

// Tiles the parent's picture so that the tile at (-px, -py) sits exactly where
// the parent draws it. `dc` must have its device origin at the pane's top left
// corner, whatever the scroll position: the picture stays put while the text
// moves. False, with nothing drawn, when there is no picture to draw.
bool myTransparentHtmlWindow::drawBackground(wxDC& dc) {
    if (backgroundImage == nullptr || !backgroundImage->IsOk()) return false;
    const wxBitmap tile(*backgroundImage, wxBITMAP_SCREEN_DEPTH);
    if (!tile.IsOk() || tile.GetWidth() <= 0 || tile.GetHeight() <= 0) return false;

    if (tile.GetMask() != nullptr) {
        dc.SetBackground(wxBrush(GetBackgroundColour()));
        dc.Clear();
    }
    const wxSize client = GetClientSize();
    const wxPoint offset = GetPosition();
    for (int x = -offset.x; x < client.x; x += tile.GetWidth()) {
        for (int y = -offset.y; y < client.y; y += tile.GetHeight()) {
            dc.DrawBitmap(tile, x, y, true);
        }
    }
    return true;
}

void myTransparentHtmlWindow::onEraseBackground(wxEraseEvent& event) {
    // Where the toolkit sends erase events this shows the picture at once;
    // painting draws it again into its buffer either way, because the screen
    // cannot be read back on every toolkit.
    wxDC* dc = event.GetDC();
    if (dc != nullptr && !drawBackground(*dc)) eraseInPaint = true;
}

void myTransparentHtmlWindow::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    const wxRect box = GetUpdateRegion().GetBox();
    paintBand(dc, wxRect(0, box.GetTop(), GetSize().GetWidth(), box.GetHeight()));
}

void myTransparentHtmlWindow::onScroll(wxScrollWinEvent& event) {
    // The toolkit would move the old pixels, picture included; the picture
    // must stay where the parent has it, so the whole pane is drawn anew.
    Refresh(true);
    event.Skip();
}

void myTransparentHtmlWindow::ensureBackBuffer() {
    if (backBuffer != nullptr) return;
    const wxSize size = GetSize();
    backBuffer = new wxBitmap(std::max(size.GetWidth(), 1), std::max(size.GetHeight(), 1),
                              wxBITMAP_SCREEN_DEPTH);
}

// Composes the band in the back buffer (picture, then text at the current
// scroll position) and copies it to `dc`. The picture is drawn here rather
// than kept from the erase step: a window's pixels cannot be read back on
// every toolkit, and some never send erase events at all.
void myTransparentHtmlWindow::paintBand(wxDC& dc, const wxRect& area) {
    if (area.IsEmpty()) return;
    ensureBackBuffer();
    wxMemoryDC buffer(*backBuffer);

    if (eraseInPaint || !drawBackground(buffer)) {
        buffer.SetBackground(wxBrush(GetBackgroundColour()));
        buffer.Clear();
        eraseInPaint = false;
    }

    wxHtmlContainerCell* root = GetInternalRepresentation();
    if (root != nullptr) {
        int viewX = 0;
        int viewY = 0;
        GetViewStart(&viewX, &viewY);
        int stepX = 0;
        int stepY = 0;
        GetScrollPixelsPerUnit(&stepX, &stepY);

        PrepareDC(buffer);
        buffer.SetMapMode(wxMM_TEXT);
        buffer.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        wxDefaultHtmlRenderingStyle style(this);
        wxHtmlRenderingInfo info;
        info.SetSelection(m_selection);
        info.SetStyle(&style);
        root->Draw(buffer, 0, 0, viewY * stepY + area.GetTop(), viewY * stepY + area.GetBottom(),
                   info);
        buffer.SetDeviceOrigin(0, 0);
    }

    dc.Blit(area.GetLeft(), area.GetTop(), area.GetWidth(), area.GetHeight(), &buffer,
            area.GetLeft(), area.GetTop());
}
