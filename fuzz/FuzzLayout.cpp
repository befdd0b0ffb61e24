// Arbitrary text as a form's stored layout: parsed, then applied to a form that
// has a handler of each kind, so property values and bindings are exercised too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Form.h"
#include "FormLayout.h"

namespace {

class FuzzForm : public vcl::TForm {
public:
    FuzzForm() : TForm(nullptr)
    {
        RegisterHandler("Click", vcl::TNotifyEvent([](vcl::TObject*) {}));
        RegisterHandler("Key", vcl::TKeyPressEvent([](vcl::TObject*, char& k) { k = '\0'; }));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    vcl::LayoutObject root;
    vcl::LayoutError error;
    if (!vcl::ParseLayout(text, root, error) && error.message.empty()) __builtin_trap();

    FuzzForm form;
    bool loaded = form.LoadFromLayout(text, "TFuzzForm", error);
    if (!loaded && form.ComponentCount() != 0) __builtin_trap();
    if (loaded) {
        // Walk what was built and deliver each event once.
        for (std::int32_t i = 0; i < form.ComponentCount(); ++i) {
            auto* control = static_cast<vcl::TControl*>(form.Component(i));
            char key = '\r';
            control->KeyPress(key);
            control->Click();
            control->TextProperty(vcl::Property::FontName);
        }
    }
    return 0;
}
