// adcctl's JSON writer: what a reader of its output relies on.

#include <gtest/gtest.h>

#include <limits>

#include "JsonObject.h"

namespace {

using adctools::JsonObject;

TEST(JsonObject, TextsAreEscapedSoThatAnyNameReadsBack)
{
    struct Row {
        const char* text;
        const char* json;
    } const rows[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\data\\a.csv", "\"C:\\\\data\\\\a.csv\""},
        {"two\nlines\r\tand a tab", "\"two\\nlines\\r\\tand a tab\""},
        {"\x01\x1f", "\"\\u0001\\u001f\""},
        {"°C", "\"°C\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(std::string("{\"k\":") + row.json + "}", JsonObject().Add("k", row.text).Text());
    }
}

TEST(JsonObject, NumbersReadBackAsTheSameValue)
{
    EXPECT_EQ("{\"a\":0.1,\"b\":23.4873,\"c\":-7,\"d\":4294967295,\"e\":null,\"f\":null,\"g\":false}",
              JsonObject()
                  .Add("a", 0.1)
                  .Add("b", 23.4873f)
                  .Add("c", -7)
                  .Add("d", 4294967295u)
                  .Add("e", std::numeric_limits<double>::infinity())
                  .Add("f", std::numeric_limits<float>::quiet_NaN())
                  .Add("g", false)
                  .Text());
    EXPECT_EQ("{\"o\":{},\"n\":null}", JsonObject().Add("o", JsonObject()).AddNull("n").Text());
}

}  // namespace
