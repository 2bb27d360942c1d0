// An HTML pane whose background is the part of its parent's picture that lies
// under it, so the launcher's artwork continues behind the text, also while
// the pane is scrolled.
//
// GUI thread only, like every window. The pane does not own the picture: the
// frame that created it keeps the image alive for the pane's whole lifetime.
#pragma once

#include <wx/bitmap.h>
#include <wx/html/htmlwin.h>
#include <wx/image.h>

class myTransparentHtmlWindow : public wxHtmlWindow {
public:
    // `backgroundImage` is the picture the parent draws at its client origin;
    // it must outlive the pane. An empty image makes the pane clear with its
    // background colour instead.
    myTransparentHtmlWindow(wxWindow* parent, wxWindowID id, const wxPoint& position,
                            const wxSize& size, long style, const wxImage* backgroundImage);
    ~myTransparentHtmlWindow() override;

    // Replaces the whole page and remembers its source.
    bool SetPage(const wxString& source) override;

    // The source of the page shown now, as last given to SetPage.
    const wxString& pageSource() const { return pageSource_; }

protected:
    virtual void onScroll(wxScrollWinEvent& event);
    virtual void onPaint(wxPaintEvent& event);
    virtual void onEraseBackground(wxEraseEvent& event);

private:
    bool drawBackground(wxDC& dc);
    void paintBand(wxDC& dc, const wxRect& band);
    void ensureBackBuffer();

    const wxImage* backgroundImage;
    bool eraseInPaint;
    wxBitmap* backBuffer;
    wxString pageSource_;

    wxDECLARE_DYNAMIC_CLASS_NO_COPY(myTransparentHtmlWindow);
    wxDECLARE_EVENT_TABLE();

    // Only for the run-time class information; never used by the launcher.
    myTransparentHtmlWindow();
};
