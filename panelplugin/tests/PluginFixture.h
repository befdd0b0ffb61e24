/*
 * Resets the plug-in's global state around each test. SetUp attaches, binds the host's functions,
 * status line and handle 77, then swaps in a recording presenter; TearDown detaches and takes
 * these back.
 */
#pragma once
// Binds the plug-in's units, linked into the test, to a fresh fake host, as a
// host does after loading the module.
#include <gtest/gtest.h>

#include "Application.h"
#include "Dll_handles.h"
#include "FakeHost.h"
#include "RecordingPresenter.h"
#include "SensorChannel.h"

namespace adcpaneltest {

class PluginFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        adcpanel::DllProcessAttach(nullptr);
        adcpanel::LastErrorText.clear();
        Bind(true, true);
        _SetShowLineFunc(FakeHost::ShowLine());
        _SetComHandle(77);
        ownPresenter_ = vcl::Application->GetPresenter();
        vcl::Application->SetPresenter(&presenter);
    }
    void TearDown() override
    {
        // Detaching comes first, while the recording presenter is still installed.
        adcpanel::DllProcessDetach();
        vcl::Application->SetPresenter(ownPresenter_);
        adcpanel::FuncInterface.fill(nullptr);
        _SetShowLineFunc(nullptr);
    }
    // A test may call this again to go on with a table that lacks the error-text or the send
    // function.
    void Bind(bool withErrorText, bool withSend)
    {
        auto table = host.Table(withErrorText, withSend);
        adcpanel::FuncInterface.fill(nullptr);
        // The length is in bytes, not entries. `table` dies with this call, so the plug-in has to
        // keep a copy.
        _SetFuncInterface(table.data(), static_cast<std::int32_t>(table.size() * sizeof table[0]));
    }

    FakeHost host;
    RecordingPresenter presenter;

private:
    vcl::Presenter* ownPresenter_ = nullptr;
};

}  // namespace adcpaneltest
