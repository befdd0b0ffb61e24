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
        {"\xf0\x9f\x93\x88 chart", "\"\xf0\x9f\x93\x88 chart\""},
        // Bytes that are no UTF-8 (a file name in another encoding) are named, one
        // by one, as Python's surrogateescape reads them back.
        {"a\xff.csv", "\"a\\udcff.csv\""},
        {"caf\xe9", "\"caf\\udce9\""},                             // Latin-1
        {"\xc0\xaf", "\"\\udcc0\\udcaf\""},                        // an overlong form of '/'
        {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},             // an encoded surrogate
        {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},  // past U+10FFFF
        {"cut \xe2\x82", "\"cut \\udce2\\udc82\""},                // a sequence cut short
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
    EXPECT_EQ("{\"l\":[],\"m\":[{\"i\":0},{\"i\":1}]}",
              JsonObject()
                  .Add("l", std::vector<JsonObject>{})
                  .Add("m", std::vector<JsonObject>{JsonObject().Add("i", 0), JsonObject().Add("i", 1)})
                  .Text());
}

}  // namespace
