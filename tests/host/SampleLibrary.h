// The sample add-in, loaded once per test program, and a fixture that
// prepares its component with a fresh ledger and connection and checks the
// ledger after every test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "HostLoader.h"

namespace testhost {

inline AddInLibrary& sampleLibrary() {
    static AddInLibrary library(SAMPLE_ADDIN_PATH);
    return library;
}

class SampleComponent : public ::testing::Test {
protected:
    void SetUp() override {
        component = std::make_unique<Component>(sampleLibrary(), u"SampleAddIn", memory, connection);
        component->setLocale(u"en_US");
    }
    void TearDown() override {
        component.reset();
        EXPECT_TRUE(memory.clean()) << memory.report();
    }

    MemoryLedger memory;
    RecordingConnection connection;
    std::unique_ptr<Component> component;
};

}  // namespace testhost
