// A new Device finds the driver object in the add-in registry and records its
// errors there. A program of its own: the registry is process-wide.
#include <gtest/gtest.h>

#include "AddInManager.h"
#include "Device.h"
#include "driver/host/Tamsel.h"

namespace {

TEST(DeviceOwnerLookup, EmptyRegistryLeavesNoOwner) {
    // Nothing registered yet in this process.
    ASSERT_FALSE(AddInManager::getSingleton().ready());
    Device device;
    EXPECT_EQ(device.getOwner(), nullptr);
}

TEST(DeviceOwnerLookup, FindsTheDriverObject) {
    AddInManager& registry = AddInManager::getSingleton();
    registry.registerObject<Tamsel>();
    Tamsel* tamsel = registry.getObject<Tamsel>();
    ASSERT_NE(tamsel, nullptr);
    Device device;
    EXPECT_EQ(device.getOwner(), static_cast<DeviceOwner*>(tamsel));

    // A failure lands in the driver object.
    device.setPort("/nonexistent/ttyOwner", 115200, 10);
    EXPECT_FALSE(device.openPort());
    VariantParameters params;
    params.add(Variant(std::wstring()));
    const Variant code = tamsel->GetErrorDescription(params);
    EXPECT_EQ(code.getValue<long>(), 2);
    EXPECT_EQ(params[0].getValue<std::wstring>(), L"Unknown error opening the serial port : 2");
}

}  // namespace
