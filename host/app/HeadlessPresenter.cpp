/*
 * Stands in for a user interface: it remembers one form and records what the panel wanted to show.
 * Form notifications maintain form_, which is a borrowed pointer, while message boxes and help
 * requests are appended in call order and reported as handled at once.
 */
#include "HeadlessPresenter.h"

namespace adchost {

vcl::PresenterStatus HeadlessPresenter::FormShown(vcl::ControlView& form)
{
    form_ = &form;
    return vcl::PresenterStatus::Ok;
}

vcl::PresenterStatus HeadlessPresenter::FormClosed(vcl::ControlView&) { return vcl::PresenterStatus::Ok; }

vcl::PresenterStatus HeadlessPresenter::FormDestroyed(vcl::ControlView& form)
{
    // Compares first, because another form may have been shown since; destroying the older one
    // must not lose the current one.
    if (form_ == &form) form_ = nullptr;
    return vcl::PresenterStatus::Ok;
}

vcl::PresenterStatus HeadlessPresenter::PropertyChanged(vcl::ControlView&, vcl::Property)
{
    return vcl::PresenterStatus::Ok;
}

vcl::PresenterStatus HeadlessPresenter::MessageBox(const char* text, const char*, std::uint32_t,
                                                   vcl::MessageBoxResult* result)
{
    messages_.push_back(text != nullptr ? text : "");
    // Answers Ok immediately, so a panel waiting for the user's choice can carry on.
    if (result != nullptr) *result = vcl::MessageBoxResult::Ok;
    return vcl::PresenterStatus::Ok;
}

vcl::PresenterStatus HeadlessPresenter::Help(const char* keyword)
{
    help_.push_back(keyword != nullptr ? keyword : "");
    return vcl::PresenterStatus::Ok;
}

}  // namespace adchost

namespace adchost {

std::string DescribeHelpRequest(const std::string& keyword)
{
    if (keyword.empty()) return "help without a topic";
    auto sep = keyword.find("::/");
    if (sep == std::string::npos) return "help topic " + keyword;
    // Skips the three characters of the separator: in "a.chm::/p.html" it is found at 5, so the
    // topic starts at 8.
    return "help topic " + keyword.substr(sep + 3) + " in help file " + keyword.substr(0, sep);
}

}  // namespace adchost
