// Drives the real shared library through the dynamic loader, as a host does.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "FakeHost.h"
#include "PlatformForTest.h"

namespace adctest {
namespace {

const std::set<std::string> kExports = {
    "_SetGetInterface", "_SetShowLineFunc", "_SetFuncInterface", "_SetComHandle",     "_SetBasebandType",
    "_CanRun",          "_FADC",            "_ShowMDIChildForm", "_CloseMDIChildForm",
};

TEST(PluginModule, ExportsExactlyTheNineEntryPoints) {
  EXPECT_EQ(ExportedNames(ADC_MODULE_PATH), kExports);
}

TEST(PluginModule, ThePanelPointerIsTheOnlyExportedVariable) {
  EXPECT_EQ(ExportedDataNames(ADC_MODULE_PATH), std::set<std::string>{"_FADC"});
}

class LoadedPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.Open(ADC_MODULE_PATH)) << module_.Error();
  }
  template <typename F>
  F Entry(const char* name) {
    void* symbol = module_.Symbol(name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<F>(symbol);
  }
  LoadedModule module_;
};

TEST_F(LoadedPlugin, EveryEntryPointIsFoundByItsName) {
  for (const std::string& name : kExports) EXPECT_NE(module_.Symbol(name.c_str()), nullptr) << name;
  auto* panel = static_cast<void**>(module_.Symbol("_FADC"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(*panel, nullptr);
}

TEST_F(LoadedPlugin, CanRunFollowsTheCopyRule) {
  using SetFuncInterface = void (*)(const void*, std::int32_t);
  using CanRun = std::int32_t (*)();
  auto setTable = Entry<SetFuncInterface>("_SetFuncInterface");
  auto canRun = Entry<CanRun>("_CanRun");
  FakeHost host;
  auto table = host.Table();
  const auto entry = static_cast<std::int32_t>(sizeof(adc::HostFunction));

  EXPECT_EQ(canRun(), 0) << "before any table";
  setTable(table.data(), 55 * entry - 1);
  EXPECT_EQ(canRun(), 0) << "a length ending inside entry 54";
  setTable(table.data(), 55 * entry);
  EXPECT_EQ(canRun(), 1);
  setTable(nullptr, 55 * entry);
  setTable(table.data(), 0);
  setTable(table.data(), -4);
  EXPECT_EQ(canRun(), 1) << "ignored calls keep the table";
  setTable(table.data(), 54 * entry);
  EXPECT_EQ(canRun(), 0) << "a shorter table clears entry 54";
  setTable(table.data(), 100000);
  EXPECT_EQ(canRun(), 1);
}

TEST_F(LoadedPlugin, ReloadingStartsUnbound) {
  using SetFuncInterface = void (*)(const void*, std::int32_t);
  using CanRun = std::int32_t (*)();
  FakeHost host;
  auto table = host.Table();
  Entry<SetFuncInterface>("_SetFuncInterface")(table.data(), static_cast<std::int32_t>(table.size() * sizeof table[0]));
  ASSERT_EQ(Entry<CanRun>("_CanRun")(), 1);
  module_.Close();
  ASSERT_TRUE(module_.Open(ADC_MODULE_PATH)) << module_.Error();
  EXPECT_EQ(Entry<CanRun>("_CanRun")(), 0);
}

}  // namespace
}  // namespace adctest
