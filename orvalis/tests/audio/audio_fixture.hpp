#pragma once
// A fake sound backend installed for the test and the real one put back after.
#include "platform/testing/fake_audio.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace orvalis::test {

using plat::audio::Direction;
using plat::audio::StreamConfig;
using plat::audio::testing::FakeBackend;

class FakeAudioTest : public ::testing::Test {
protected:
    FakeAudioTest() : fake(std::make_shared<FakeBackend>()) { plat::audio::set_backend(fake); }
    ~FakeAudioTest() override { plat::audio::set_backend(nullptr); }

    std::shared_ptr<FakeBackend> fake;
};

} // namespace orvalis::test
