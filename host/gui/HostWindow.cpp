/*
 * Builds the host's main window, with the client area for the forms above a list of status lines,
 * and a separate help window on first use. The constructor fixes the layout, and the other methods
 * fill it in and draw at once where the text should not wait for the event loop. A request to
 * close goes to the close handler first, and the windows are hidden after it.
 */
#include "HostWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>

#include "Cp1252.h"
#include "HeadlessPresenter.h"
#include "PanelHost.h"

namespace adchost {

namespace {

constexpr int kStatusHeight = 190;
constexpr int kLabelHeight = 18;

}  // namespace

HostWindow::HostWindow(int width, int height) : title_(kTitle)
{
    // Keeps the new window from becoming a child of whatever group was current.
    Fl_Group::current(nullptr);
    window_ = new Fl_Double_Window(width, height);
    window_->copy_label(title_.c_str());
    // The status part takes 190 pixels, 18 of them for its heading, which leaves 172 for the list.
    // A window 760 high has a client area of 570.
    int clientHeight = height - kStatusHeight;
    client_ = new Fl_Group(0, 0, width, clientHeight);
    client_->box(FL_DOWN_BOX);
    client_->color(FL_DARK3);  // the MDI client area behind its children
    // Ends the client area so that the heading and the list join the window instead.
    client_->end();
    auto* heading = new Fl_Box(0, clientHeight, width, kLabelHeight, "Status lines");
    heading->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    heading->labelfont(FL_HELVETICA_BOLD);
    heading->labelsize(12);
    status_ = new Fl_Browser(0, clientHeight + kLabelHeight, width, kStatusHeight - kLabelHeight);
    status_->textsize(12);
    // Status lines are shown as they are: no "@" formatting.
    status_->format_char(0);
    window_->end();
    // Extra height goes to the client area; the status part keeps its own.
    window_->resizable(client_);
    window_->callback(&HostWindow::OnWindowClose, this);
}

// Deleting a window deletes its children too, the client area among them, so a presenter using
// that area must be gone by now. The help window may never have been made; deleting null does
// nothing.
HostWindow::~HostWindow()
{
    delete help_;
    delete window_;
}

std::string HostWindow::StatusListText(const StatusLine& line) { return ShownStatusLine(line); }

void HostWindow::AddStatusLine(const StatusLine& line)
{
    status_->add(StatusListText(line).c_str());
    // Scrolls to the newest line.
    status_->bottomline(status_->size());
    status_->redraw();
    Fl::flush();
}

void HostWindow::SetPanelCaption(const std::string& utf8Caption)
{
    // A caption "A" gives the host's title followed by " - [A]"; an empty one brings back the bare
    // title.
    title_ = utf8Caption.empty() ? std::string(kTitle) : std::string(kTitle) + " - [" + utf8Caption + "]";
    window_->copy_label(title_.c_str());
}

void HostWindow::ShowHelpTopic(const std::string& keyword)
{
    helpText_ = "The panel asked for " + DescribeHelpRequest(Cp1252ToUtf8(keyword)) + ".";
    // The help window is made once and reused, since its button just hides it.
    if (help_ == nullptr) {
        Fl_Group::current(nullptr);
        help_ = new Fl_Window(460, 110, "Help");
        helpBox_ = new Fl_Box(10, 10, 440, 60);
        helpBox_->align(FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_LEFT);
        auto* close = new Fl_Button(370, 76, 80, 26, "Close");
        close->callback([](Fl_Widget* w, void*) { w->window()->hide(); });
        help_->end();
        // Keeps the help above the main window without blocking it; FLTK needs this set before
        // show().
        help_->set_non_modal();
    }
    helpBox_->copy_label(helpText_.c_str());
    help_->show();
    help_->redraw();
    Fl::flush();
}

void HostWindow::OnWindowClose(Fl_Widget*, void* data)
{
    auto* self = static_cast<HostWindow*>(data);
    // Escape would close an FLTK window; the frame closes only when asked to.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    // The handler runs while the form's widgets still exist. The windows are hidden afterwards
    // even if it has put off closing the panel.
    if (self->onClose_) self->onClose_();
    if (self->help_ != nullptr) self->help_->hide();
    self->window_->hide();
}

}  // namespace adchost
