/*
 * Stands in for a user interface in tests: every callback writes down what it was told and reports
 * success, so a test acts first and reads the public lists afterwards. Form and property callbacks
 * share one list of strings, which keeps their order, while message boxes and help keywords go to
 * lists of their own.
 */
#include "RecordingPresenter.h"

namespace adcpaneltest {

using vcl::PresenterStatus;
using vcl::Property;

PresenterStatus RecordingPresenter::FormShown(vcl::ControlView& form)
{
    events.push_back(std::string("shown ") + form.TextProperty(Property::Caption));
    lastShown = &form;
    return PresenterStatus::Ok;
}

PresenterStatus RecordingPresenter::FormClosed(vcl::ControlView& form)
{
    events.push_back(std::string("closed ") + form.TextProperty(Property::Name));
    return PresenterStatus::Ok;
}

PresenterStatus RecordingPresenter::FormDestroyed(vcl::ControlView& form)
{
    events.push_back(std::string("destroyed ") + form.TextProperty(Property::Name));
    // Destroying some other form leaves the pointer alone; only the form it points to clears it,
    // so it does not dangle.
    if (lastShown == &form) lastShown = nullptr;
    return PresenterStatus::Ok;
}

PresenterStatus RecordingPresenter::PropertyChanged(vcl::ControlView& control, vcl::Property)
{
    events.push_back(std::string("changed ") + control.TextProperty(Property::Name));
    return PresenterStatus::Ok;
}

PresenterStatus RecordingPresenter::MessageBox(const char* text, const char* caption, std::uint32_t style,
                                               vcl::MessageBoxResult* result)
{
    messageBoxes.push_back({text, caption, style});
    // The result is optional; a caller that passes a pointer is answered at once, as if OK had
    // been pressed.
    if (result != nullptr) *result = vcl::MessageBoxResult::Ok;
    return PresenterStatus::Ok;
}

PresenterStatus RecordingPresenter::Help(const char* keyword)
{
    helpKeywords.push_back(keyword);
    return PresenterStatus::Ok;
}

}  // namespace adcpaneltest
